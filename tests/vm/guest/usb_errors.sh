# Captures of three media, each failing one sector (blkdebug), put in at
# each prompt; then a write onto a medium whose track 80 fails.
WATCH=1
fromdriveb clone.img
run capture
menucapture cap1.img 1
key
menucapture cap41.img 2
ask change bad41
key
menucapture cap80.img 3
ask change bad80
key
waitfor "Select > " 4
line 9
finish
run write clone.img
waitfor "press any key..."
ask change target
key
finish
todriveb cap1.img 1
todriveb cap41.img 2
todriveb cap80.img 3
dmesg >/tmp/dmesg.txt
sendfile dmesg.txt /tmp/dmesg.txt
