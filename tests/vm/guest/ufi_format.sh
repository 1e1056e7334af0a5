# Formatting while writing (ZANTORIX_FORMAT=1): a medium never formatted,
# formatted and written, then asked what it is and captured; a medium write-protected when
# it goes in; the tab slid as track 20 is formatted. Last, without the
# setting, a medium never formatted, written and then captured.
. /guest/ufirig.sh
ufibegin
WATCH=1
export ZANTORIX_FORMAT=1
run formatted clone.img
waitfor "press any key..."
medium blank unformatted
key
finish
say "@@NOTE afterwards: $(ufiprobe /dev/sda capacities)"
capturemenu back.img readback
carry back.img
run protected clone.img
waitfor "press any key..."
medium locked protected
key
finish
run slid clone.img
waitfor "press any key..."
medium target unformatted
ufi slide 04 19
key
finish
unset ZANTORIX_FORMAT
run plain clone.img
waitfor "press any key..."
medium fresh unformatted
key
finish
capturemenu cap.img
report_exists cap.img
ufifinish
