# A weak sector, the 6th of track 41 (sector 1445), that never reads back:
# a capture of its medium, and a write onto another with one, verify off.
. /guest/ufirig.sh
MEDIUM=worn ufibegin
ufi weak 1445
WATCH=1
capturemenu cap.img
carry cap.img
run write clone.img
waitfor "press any key..."
medium target
ufi weak 1445
key
finish
ufifinish
