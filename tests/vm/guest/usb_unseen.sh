# Media changes that the kernel is never told of, as with a drive that
# reports none. First the medium is rewritten in place while drive A is held
# open with its old contents in the page cache; then the host changes the
# medium and unitready takes the drive's report of it before sd sees it, so
# the kernel keeps the old medium's size until the device is rescanned.
# Last, a write onto a 720 KB medium changed unseen.
WATCH=1
fromdriveb clone.img
BSG=/dev/bsg/$(basename "$(readlink /sys/block/sda/device)") # H:C:T:L of drive A
size() { say "@@NOTE $1: size $(blockdev --getsize64 "$DRIVE_A")"; }
unseen() {
  ask change "$1"
  say "@@NOTE unitready after the change to $1: $(unitready "$BSG")"
}
rescan() { echo 1 >/sys/block/sda/device/rescan; }
run capture
menucapture cap1.img 1
exec 4<"$DRIVE_A"
sha256sum "$DRIVE_A" >/dev/null
ask swap rewritten
key
waitfor "Select > " 2
say "@@NOTE buffered read of the held-open drive: $(sha256sum "$DRIVE_A" | cut -d' ' -f1)"
exec 4<&-
menucapture cap2.img 2
unseen small
size "720 KB medium unseen"
blockdev --flushbufs "$DRIVE_A"
size "720 KB medium unseen, buffers flushed"
key
menucapture cap3.img 3
rescan
size "720 KB medium rescanned"
unseen second
size "1.44 MB medium unseen"
key
menucapture cap4.img 4
rescan
size "1.44 MB medium rescanned"
key
waitfor "Select > " 5
line 9
finish
run write clone.img
waitfor "press any key..."
unseen blank
key
finish
for n in 1 2 3 4; do todriveb "cap$n.img" "$n"; done
