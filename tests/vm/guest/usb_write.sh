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
menucopy 2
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
quitmenu
say "@@NOTE left in /tmp: $(ls /tmp | grep -v -e '^copy\.' -e '^write\.' -e '^clone\.img$' | tr '\n' ' ')"
run small clone.img
waitfor "press any key..."
ask change small
key
finish
# Verify on: the host changes a sector of track 41 on the medium once, after
# the track is written and while the shim holds its read-back (the media
# check's read comes first, and each track's write before its read-back: the
# 42nd read). The read-back must come from the medium and see the change;
# the writer writes the track again, and its next read-back finds it right.
export ZANTORIX_VERIFY=1
HOLD=r42
run verify clone.img
unset ZANTORIX_VERIFY
waitfor "press any key..."
ask change verified
key
held
ask rewrite 1445
release
finish
HOLD=
