# A command that hangs once: the read of track 21 in a capture, the write of
# track 41 onto a medium put in at the writer's prompt, and with
# ZANTORIX_FORMAT=1 the format of track 21 on a medium never formatted. The
# host resets the drive when the command times out.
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
export ZANTORIX_FORMAT=1
run formatted clone.img
waitfor "press any key..."
medium blank unformatted
ufi hang 04 20
key
finish
unset ZANTORIX_FORMAT
ufifinish
