# The menu's copy job: capture the source, then two copies, each diskette
# swapped by the host at its prompt.
menucopy 2
key
waitfor "Then enter C to continue or Q to quit > "
ask change floppy0 first.img
line C
waitfor "press any key..." 2
key
waitfor "press any key..." 3
ask change floppy0 second.img
key
quitmenu
say "@@NOTE left in /tmp: $(ls /tmp | grep -v -e '^copy\.' -e '^clone\.img$' | tr '\n' ' ')"
