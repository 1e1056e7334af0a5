# Verify on, the 6th sector of track 41 (sector 1445) weak: failing each read
# with a probability of one half, whose draws (seed 32) fail the first
# read-back and pass the second; then failing every read.
. /guest/ufirig.sh
ufibegin
export ZANTORIX_VERIFY=1
WATCH=1
run mended clone.img
waitfor "press any key..."
medium mended
ufi seed 32
ufi weak 1445 0.5
key
finish
run worn clone.img
waitfor "press any key..."
medium worn
ufi weak 1445
key
finish
unset ZANTORIX_VERIFY
ufifinish
