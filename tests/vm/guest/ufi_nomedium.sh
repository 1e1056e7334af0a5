# No medium in the drive: the writer, then a capture, find none; a medium
# put in at the next prompt is captured. Then the medium pulled out while
# the program is held inside track 20 of a capture (the media check reads
# first: its 21st read) and of a write.
. /guest/ufirig.sh
ufibegin
WATCH=1
writeonce clone.img
run capture
menucapture cap.img 1
key
waitfor "Select > " 2
report_exists cap.img
menucapture cap.img 2
medium late
key
waitfor "Select > " 3
line 9
finish
carry cap.img
HOLD=r21
run midcapture
menucapture pulled.img 1
key
held
ufi eject
release
quitmenu
HOLD=w20
run midwrite clone.img
waitfor "press any key..."
medium target
key
held
ufi eject
release
finish
HOLD=
carry pulled.img
ufifinish
