# Two programs on one USB drive, as two windows of a station pointed at the
# same drive: the first writes and is held inside track 10; meanwhile a
# second write and a capture are refused before they touch the drive. Then
# the first goes on and makes its diskette.
fromdriveb clone.img
yes "the second program" | head -c 1474560 >other.img
WATCH=1
HOLD=w10
run first clone.img
firstpid=$RUNPID
exec 4>&3
waitfor "press any key..."
key
held
HOLD=
run second other.img
waitfor "press any key..."
key
finish
capturemenu cap.img
report_exists cap.img
RUN=first RUNPID=$firstpid
exec 3>&4 4>&-
release
finish
WATCH=
