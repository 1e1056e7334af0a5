# The medium pulled out while the program has the drive open for track 20:
# of a capture (the media check reads first, so its 21st read), then of a
# write (its 20th write), on a medium put in at the writer's prompt.
WATCH=1
fromdriveb clone.img
HOLD=r21
run capture
menucapture cap.img 1
key
held
ask eject
release
waitfor "Select > " 2
line 9
finish
HOLD=w20
run write clone.img
waitfor "press any key..."
ask change target
key
held
ask eject
release
finish
HOLD=
todriveb cap.img 1
