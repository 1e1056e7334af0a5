# Drive A holds a write-protected diskette: writing it fails, capturing works.
fromdriveb clone.img
run write clone.img
waitfor "press any key..."
key
finish
run capture
waitfor "Select > "
line 1
waitfor "Name for the clone file? > "
line cap.img
waitfor "press any key..."
key
waitfor "Select > " 2
line 9
finish
todriveb cap.img
