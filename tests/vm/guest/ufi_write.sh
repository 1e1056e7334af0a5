# Two diskettes from a clone file, each medium put in at its prompt; then the
# copy job of the menu, its source and its two copies each put in at their
# prompts.
. /guest/ufirig.sh
ufibegin
WATCH=1
run write clone.img 2
waitfor "press any key..."
medium first
key
waitfor "press any key..." 2
medium second
key
finish
menucopy 2
medium source
key
waitfor "Then enter C to continue or Q to quit > "
medium copy1
line C
waitfor "press any key..." 2
key
waitfor "press any key..." 3
medium copy2
key
quitmenu
say "@@NOTE left in /tmp: $(ls /tmp | grep -v -e '^copy\.' -e '^write\.' -e '^clone\.img$' -e '^ufi' | tr '\n' ' ')"
ufifinish
