# Drive A holds a write-protected diskette: writing it fails, capturing works.
fromdriveb clone.img
writeonce clone.img
capturemenu cap.img
todriveb cap.img
