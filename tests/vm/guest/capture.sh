# Capture drive A through the menu, copy the clone out on drive B; then a
# second capture after the host has swapped the diskette at the prompt.
run capture
waitfor "Select > "
line 1
waitfor "Name for the clone file? > "
line clone1.img
waitfor "press any key..."
key
waitfor "Select > " 2
line 1
waitfor "Name for the clone file? > " 2
line clone2.img
waitfor "press any key..." 2
ask change floppy0 second.img
key
waitfor "Select > " 3
line 9
finish
report_exists clone1.img
say "@@NOTE sha256 clone2.img $(sha256sum clone2.img | cut -d' ' -f1)"
todriveb clone1.img
