# A capture under a long name, given whole, into the root folder of a FAT32
# stick that holds 15 files already; the power is cut at its "made OK".
loaddrivers fs-vfat || fail "loading vfat failed"
mkdir -p /mnt/stick
mount -t vfat "$DRIVE_B" /mnt/stick || fail "mounting the FAT stick failed"
run capture
menucapture /mnt/stick/Clone-Of-Master-Disk.img 1
key
cutat "Clone file /mnt/stick/Clone-Of-Master-Disk.img was made OK!"
