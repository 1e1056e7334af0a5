# Drive A fails every write to its last track (QEMU's blkdebug).
fromdriveb clone.img
writeonce clone.img
