# Drive A holds a write-protected diskette: writing it fails, capturing works.
fromdriveb clone.img
run write clone.img
waitfor "press any key..."
key
finish
capturemenu cap.img
todriveb cap.img
