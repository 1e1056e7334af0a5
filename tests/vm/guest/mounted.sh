# The diskette in drive A mounted, as a desktop mounts one when it is put
# in, and a file written to it: the writer is refused before any track, and
# so is a capture while the file system may still write; remounted
# read-only, it is captured. The host then compares the diskette, after the
# unmount, with what the file system left on it.
loaddrivers vfat || fail "loading the FAT drivers failed"
mkdir -p /mnt
mount -t vfat /dev/fd0 /mnt || fail "mounting /dev/fd0 failed"
echo "written while mounted" >/mnt/LATE.TXT
fromdriveb clone.img
export ZANTORIX_DRIVE_A=/dev/fd0
WATCH=1
writeonce clone.img
capturemenu cap.img
report_exists cap.img
mount -o remount,ro /mnt || fail "remounting /mnt read-only failed"
capturemenu ro.img rocapture
WATCH=
umount /mnt || fail "unmounting /mnt failed"
todriveb ro.img
