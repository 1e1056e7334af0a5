# Formatting while writing (ZANTORIX_FORMAT=1) on QEMU's USB disk, which is
# no floppy drive: one diskette written from the clone file.
WATCH=1
fromdriveb clone.img
export ZANTORIX_FORMAT=1
writeonce clone.img
unset ZANTORIX_FORMAT
say "@@NOTE capacities: $(ufiprobe /dev/sda capacities)"
