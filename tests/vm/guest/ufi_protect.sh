# A medium write-protected when it goes in: the writer fails, a capture is
# made. Then the tab slid while the program is held inside track 20 of a
# write onto a medium put in at its prompt.
. /guest/ufirig.sh
ufistart ${UFI_TRANSPORT:-}
medium locked protected
ufiplug
fromdriveb clone.img
WATCH=1
writeonce clone.img
capturemenu cap.img
carry cap.img
HOLD=w20
run slid clone.img
waitfor "press any key..."
medium target
key
held
ufi protect on
release
finish
HOLD=
ufifinish
