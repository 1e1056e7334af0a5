# Captures through the menu, the medium changed at the second prompt; each
# clone goes out on drive B.
. /guest/ufirig.sh
MEDIUM=first ufibegin
WATCH=1
run capture
menucapture cap1.img 1
key
menucapture cap2.img 2
medium second
key
waitfor "Select > " 3
line 9
finish
carry cap1.img
carry cap2.img
ufifinish
