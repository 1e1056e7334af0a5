# Drive A is empty: the writer and the capture fail; then the host puts a
# diskette in at the next prompt and the capture reads it.
fromdriveb clone.img
writeonce clone.img
run capture
waitfor "Select > "
line 1
waitfor "Name for the clone file? > "
line cap.img
waitfor "press any key..."
key
waitfor "Select > " 2
if [ -e cap.img ]; then say "@@NOTE cap.img left after the failure"; else say "@@NOTE cap.img absent after the failure"; fi
line 1
waitfor "Name for the clone file? > " 2
line cap.img
waitfor "press any key..." 2
ask change floppy0 late.img
key
waitfor "Select > " 3
line 9
finish
say "@@NOTE sha256 cap.img $(sha256sum cap.img | cut -d' ' -f1)"
