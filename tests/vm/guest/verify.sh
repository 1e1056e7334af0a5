# Verify on: the host changes a sector of cylinder 40 (track 41) in the image
# between that track's write and its read-back, which a shim holds meanwhile.
# The read-back must come from the diskette, see the change, and fail the
# track. Drive B carries the shim in; the guest makes the clone file itself.
fromdriveb /tmp/readbackhold.so
yes "zantorix 2.88" | head -c 1474560 >clone.img
export ZANTORIX_VERIFY=1 LD_PRELOAD=/tmp/readbackhold.so VM_HOLD_READ=41 VM_HOLD_GATE=/tmp/held
run write clone.img
unset ZANTORIX_VERIFY LD_PRELOAD VM_HOLD_READ VM_HOLD_GATE
waitfor "press any key..."
key
waitpath /tmp/held || fail "the read-back of track 41 was never held"
ask rewrite 40
rm -f /tmp/held
finish
