# Drive A holds a 720 KB diskette: the capture stops at the first track past
# its end, the writer too.
fromdriveb clone.img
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
say "@@NOTE sha256 cap.img $(sha256sum cap.img | cut -d' ' -f1)"
run write clone.img
waitfor "press any key..."
key
finish
