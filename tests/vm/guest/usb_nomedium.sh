# The medium ejected at the writer's prompt: the writer and then the capture
# find no medium; the host puts one in at the next prompt.
WATCH=1
fromdriveb clone.img
run write clone.img
waitfor "press any key..."
ask eject
key
finish
run capture
menucapture cap.img 1
key
waitfor "Select > " 2
if [ -e cap.img ]; then say "@@NOTE cap.img left after the failure"; else say "@@NOTE cap.img absent after the failure"; fi
line 1
waitfor "Name for the clone file? > " 2
line cap.img
waitfor "press any key..." 2
ask change late
key
waitfor "Select > " 3
line 9
finish
todriveb cap.img 1
