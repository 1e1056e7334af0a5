# A command that hangs once: the read of track 21 in a capture, then the
# write of track 41 onto a medium put in at the writer's prompt. The host
# resets the drive when the command times out, and sends it again.
. /guest/ufirig.sh
MEDIUM=first ufibegin
WATCH=1
ufi hang 28 720
capturemenu cap.img
carry cap.img
run write clone.img
waitfor "press any key..."
medium target
ufi hang 2a 1440
key
finish
ufifinish
