# The drive attaches with a medium in it; the medium is read whole.
. /guest/ufirig.sh
ufistart
medium first
ufiplug
say "@@NOTE size $(blockdev --getsize64 /dev/sda)"
say "@@NOTE sha256 $(dd if=/dev/sda bs=18432 iflag=direct 2>/dev/null | sha256sum | cut -d' ' -f1)"
ufifinish
