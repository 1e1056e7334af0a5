# No medium. Ejected at the writer's prompt: the writer and then the capture
# find none, and the host puts one in at the next prompt. Then pulled out
# while the program has the drive open for track 20: of a capture (the media
# check reads first, so its 21st read), and of a write (its 20th write) onto
# a medium put in at the writer's prompt.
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
menucapture cap.img 2
ask change late
key
waitfor "Select > " 3
line 9
finish
HOLD=r21
run midcapture
menucapture pulled.img 1
key
held
ask eject
release
quitmenu
HOLD=w20
run midwrite clone.img
waitfor "press any key..."
ask change target
key
held
ask eject
release
finish
HOLD=
todriveb cap.img 1
todriveb pulled.img 2
