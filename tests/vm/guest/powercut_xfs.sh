# A capture onto an xfs stick, in its root folder, the current one; the
# power is cut at its "made OK".
loaddrivers fs-xfs || fail "loading xfs failed"
mkdir -p /mnt/stick
mount -t xfs "$DRIVE_B" /mnt/stick || fail "mounting the xfs stick failed"
cd /mnt/stick || fail "no /mnt/stick"
run capture
menucapture clone.img 1
key
cutat "Clone file clone.img was made OK!"
