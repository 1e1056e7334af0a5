# Drive A is a 2.88 MB drive with a 2.88 MB diskette: both jobs refuse it.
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
report_exists cap.img
