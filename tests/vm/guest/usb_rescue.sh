# Rescue captures (ZANTORIX_RESCUE=1) of media whose sectors blkdebug fails:
# one failing once, which sd's own retry reads; one with two sectors that
# never read, whose clone file and map are kept aside; then the same
# diskette read whole "in another drive", going on from the map. Last, a
# medium pulled out while a failed track is tried again.
WATCH=1
export ZANTORIX_RESCUE=1
run capture
menucapture once.img 1
key
menucapture always.img 2
ask change always
key
waitfor "Select > " 3
cp always.img first.img
cp always.img.map first.map
menucapture always.img 3
ask change good
key
waitfor "Select > " 4
line 9
finish
report_exists always.img.map
sendfile first.map /tmp/first.map
todriveb once.img 1
todriveb first.img 2
todriveb always.img 3
# The media check reads once, track 1 fails, the seek away reads once: the
# 4th read is track 1's second.
HOLD=r4
run pulled
menucapture pulled.img 1
ask change always
key
held
ask eject
release
quitmenu
HOLD=
report_exists pulled.img
report_exists pulled.img.map
