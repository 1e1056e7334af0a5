# Captures through the menu, the host changing the medium at each prompt;
# each clone goes out on drive B. Before the first change drive A is held
# open, which locks the medium.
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
ask change small
key
menucapture clone4.img 4
ask change big
key
waitfor "Select > " 5
line 9
finish
for n in 1 2 3; do todriveb "clone$n.img" "$n"; done
report_exists clone4.img
