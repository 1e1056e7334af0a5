# A capture into a folder of the current one, an ext4 stick mounted there;
# the power is cut at its "made OK".
loaddrivers fs-ext4 || fail "loading ext4 failed"
mkdir -p /tmp/stick
mount -t ext4 "$DRIVE_B" /tmp/stick || fail "mounting the ext4 stick failed"
run capture
menucapture stick/clone.img 1
key
cutat "Clone file stick/clone.img was made OK!"
