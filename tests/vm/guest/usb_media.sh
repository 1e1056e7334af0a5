# Captures through the menu, the host changing the medium at each prompt;
# each clone goes out on drive B. Before the first change drive A is held
# open, which locks the medium. The third medium is rewritten in place while
# the drive is held open and its old contents are in the page cache: the
# kernel is told nothing, as with a drive that reports no media change.
WATCH=1
run capture
menucapture clone1.img 1
key
menucapture clone2.img 2
exec 4<"$DRIVE_A"
askanswer change second
say "@@NOTE a change while held open: $answer"
exec 4<&-
ask change second
key
menucapture clone3.img 3
exec 4<"$DRIVE_A"
sha256sum "$DRIVE_A" >/dev/null
ask swap silent
key
waitfor "Select > " 4
say "@@NOTE buffered read of the held-open drive: $(sha256sum "$DRIVE_A" | cut -d' ' -f1)"
exec 4<&-
line 1
waitfor "Name for the clone file? > " 4
line clone4.img
waitfor "press any key..." 4
ask change small
key
menucapture clone5.img 5
ask change big
key
waitfor "Select > " 6
line 9
finish
for n in 1 2 3 4; do todriveb "clone$n.img" "$n"; done
report_exists clone5.img
