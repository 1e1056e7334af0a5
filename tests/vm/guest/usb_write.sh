# Two diskettes from a clone file, then the copy job of the menu, each medium
# put in by the host at its prompt; then a 720 KB medium written.
WATCH=1
fromdriveb clone.img
run write clone.img 2
waitfor "press any key..."
ask change first
key
waitfor "press any key..." 2
ask change second
key
finish
run copy
waitfor "Select > "
line 3
waitfor "How many copies? > "
line 2
waitfor "press any key..."
ask change source
key
waitfor "Then enter C to continue or Q to quit > "
ask change copy1
line C
waitfor "press any key..." 2
key
waitfor "press any key..." 3
ask change copy2
key
waitfor "Select > " 2
line 9
finish
say "@@NOTE left in /tmp: $(ls /tmp | grep -v -e '^copy\.' -e '^write\.' -e '^clone\.img$' | tr '\n' ' ')"
run small clone.img
waitfor "press any key..."
ask change small
key
finish
