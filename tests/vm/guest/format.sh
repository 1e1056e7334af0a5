# Formatting while writing (ZANTORIX_FORMAT=1) through the floppy driver's
# format ioctls: one diskette written from the clone file on drive B.
fromdriveb clone.img
export ZANTORIX_FORMAT=1
WATCH=1
writeonce clone.img
unset ZANTORIX_FORMAT
WATCH=
