# Eight captures, disk1.img to disk8.img, onto a FAT32 stick with a volume
# label; the power is cut at the eighth "made OK".
loaddrivers fs-vfat || fail "loading vfat failed"
mkdir -p /mnt/stick
mount -t vfat "$DRIVE_B" /mnt/stick || fail "mounting the FAT stick failed"
cd /mnt/stick || fail "no /mnt/stick"
run capture
for n in 1 2 3 4 5 6 7 8; do
  menucapture "disk$n.img" "$n"
  key
done
cutat "Clone file disk8.img was made OK!"
