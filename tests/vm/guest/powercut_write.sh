# A clone file written onto drive A; the power is cut at "made OK".
fromdriveb clone.img
run write clone.img
waitfor "press any key..."
key
cutat "Floppy disk made OK from the clone file: clone.img"
