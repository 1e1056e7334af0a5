# The UFI drive model as drive A, sourced by the ufi_ scenarios: a USB gadget
# of one FunctionFS function, the model (ufidrive) serving it, and the
# guest's own host controller in software (dummy_hcd) to which the gadget is
# plugged, so that usb-storage and sd drive it as /dev/sda. The media lie in
# slots of drive B (/dev/vda, IMAGE bytes each), where the host put them and
# reads them back; the host says which slot holds which medium.
UFI_SOCKET=/tmp/ufi.sock
UFI_LOG=/tmp/ufi.log
UFI_GADGET=/sys/kernel/config/usb_gadget/ufi
IMAGE=1474560

# ufistart [--bulk-only] [--timed]: the gadget made and the model started
# on it, an empty drive, not yet plugged in (ufiplug).
ufistart() {
  mount -t configfs none /sys/kernel/config || fail "no configfs"
  mkdir "$UFI_GADGET" "$UFI_GADGET/strings/0x409" "$UFI_GADGET/configs/c.1" \
    "$UFI_GADGET/functions/ffs.ufi" || fail "the gadget could not be made"
  echo 0x1d6b >"$UFI_GADGET/idVendor"
  echo 0x0104 >"$UFI_GADGET/idProduct"
  echo zantorix >"$UFI_GADGET/strings/0x409/manufacturer"
  echo "UFI drive model" >"$UFI_GADGET/strings/0x409/product"
  echo 0001 >"$UFI_GADGET/strings/0x409/serialnumber"
  ln -s "$UFI_GADGET/functions/ffs.ufi" "$UFI_GADGET/configs/c.1/"
  mkdir -p /dev/ffs-ufi
  mount -t functionfs ufi /dev/ffs-ufi || fail "no functionfs"
  ufidrive serve /dev/ffs-ufi "$UFI_SOCKET" --log "$UFI_LOG" "$@" 2>/tmp/ufidrive.err &
  UFI_PID=$!
  waitpath "$UFI_SOCKET" || fail "the drive model never started: $(cat /tmp/ufidrive.err)"
}

# ufiplug: the gadget plugged in; returns once sd has attached /dev/sda.
ufiplug() {
  echo dummy_udc.0 >"$UFI_GADGET/UDC" || fail "the UDC would not bind"
  waitpath /sys/block/sda/size || fail "no /dev/sda: $(dmesg | tail -n 20)"
  waitpath /dev/sda || fail "no /dev/sda node"
}

# ufi WORDS: one control command (ufidrive ctl); anything but OK fails.
ufi() {
  local answer
  answer=$(ufidrive ctl "$UFI_SOCKET" "$@") || fail "drive model: $* -> $answer"
}

# medium NAME [OPTIONS]: the host's medium NAME goes into the drive.
medium() {
  local name=$1
  shift
  askanswer slot "$name"
  case "$answer" in *[!0-9]* | '') fail "no slot for $name: $answer" ;; esac
  ufi insert "$DRIVE_B" offset=$((answer * IMAGE)) "$@"
}

# ufifinish: the drive's log and the kernel's to the host, the media
# flushed to drive B.
ufifinish() {
  sync
  sendfile ufi.log "$UFI_LOG"
  dmesg >/tmp/dmesg.txt
  sendfile dmesg.txt /tmp/dmesg.txt
}

# carry FILE: the guest's FILE onto drive B, in the slot the host keeps for
# it.
carry() {
  askanswer slot "$1"
  case "$answer" in *[!0-9]* | '') fail "no slot for $1: $answer" ;; esac
  todriveb "$1" "$answer"
}

# ufibegin [OPTIONS]: the drive started on the scenario's transport
# (UFI_TRANSPORT, CBI by default) with OPTIONS, the medium NAME in it
# (MEDIUM, none when empty), plugged in; the clone file from drive B.
ufibegin() {
  # shellcheck disable=SC2086 # the transport's option, or none
  ufistart ${UFI_TRANSPORT:-} "$@"
  [ -n "${MEDIUM:-}" ] && medium "$MEDIUM"
  ufiplug
  fromdriveb clone.img
}
