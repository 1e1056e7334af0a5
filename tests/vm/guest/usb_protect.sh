# Three diskettes: the first on the medium write-protected at boot, the
# second after the drive is re-plugged writable, the third after it is
# re-plugged write-protected. Then that medium is captured.
WATCH=1
fromdriveb clone.img
run write clone.img 3
waitfor "press any key..."
key
waitfor "press any key..." 2
replug blank
key
waitfor "press any key..." 3
replug other ro
key
finish
capturemenu cap.img
todriveb cap.img 1
