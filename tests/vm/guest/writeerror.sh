# Drive A fails every write to its last track (QEMU's blkdebug).
fromdriveb clone.img
run write clone.img
waitfor "press any key..."
key
finish
