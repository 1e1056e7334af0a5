# Two diskettes from a clone file, the second inserted at the second prompt.
fromdriveb clone.img
run write clone.img 2
waitfor "press any key..."
key
waitfor "press any key..." 2
ask change floppy0 second.img
key
finish
