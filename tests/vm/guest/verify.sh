# Verify on: the host changes a sector of cylinder 40 (track 41) in the image
# once, between that track's first write and its read-back, which the drive
# shim holds meanwhile (the media check's read comes first, and each track's
# read-back follows its write: the 42nd read). The read-back must come from
# the diskette and see the change; the writer then writes the track again,
# and that write's read-back, unheld, finds it right. The guest makes the
# clone file itself. The shim acts on the drive that ZANTORIX_DRIVE_A names,
# so it names the program's own default.
yes "zantorix 2.88" | head -c 1474560 >clone.img
export ZANTORIX_VERIFY=1 ZANTORIX_DRIVE_A=/dev/fd0
WATCH=1
HOLD=r42
run write clone.img
unset ZANTORIX_VERIFY ZANTORIX_DRIVE_A
waitfor "press any key..."
key
held
ask rewrite 40
release
finish
WATCH=
HOLD=
