# The benchmark on the timed UFI drive model (bench/ufi.py): the runs the
# host asks for, each a job and a side, one after the other, each from the
# drive's motor at rest and its head on cylinder 0, timed from the key (or
# the peer's start) to the end of its process in centiseconds. After each,
# the drive untimed, the medium or the clone file's checksum for the host.
#   write      the clone file onto the medium
#   capture    the medium into /tmp/cap.img
#   formatted  the clone file onto a medium never formatted, formatted first
#   verified   the clone file onto the medium, each cylinder read back
# The sides: zantorix; dd (GNU dd, O_DIRECT, a cylinder a call, fdatasync;
# with ufiprobe's FORMAT UNIT before each cylinder, or a read-back after
# it); sg (ufiprobe: a cylinder a command through SG_IO, past sd).
. /guest/ufirig.sh
WAIT_LIMIT=1200
# busybox's shell runs its own dd for a bare "dd": GNU dd by its path.
DD=/bin/dd
$DD --version >/dev/null 2>&1 || fail "no GNU dd in the machine"
ufistart --timed
ufiplug
fromdriveb clone.img
CLONE=/tmp/clone.img

# prepare JOB: the job's medium in, its change taken, the head on cylinder
# 0, the motor at rest.
prepare() {
  case "$1" in
  formatted) medium blank unformatted ;;
  capture) medium source ;;
  *) medium blank ;;
  esac
  ufiprobe /dev/sda open >/dev/null
  ufi timed off
  ufiprobe /dev/sda read 0 1 >/dev/null
  ufi timed on
  sleep 3
}

# The program with its keys from a FIFO: timed from the key to its exit.
program() {
  run "$RUNNAME" "$@"
  if [ $# -eq 0 ]; then
    waitfor "Select > "
    line 1
    waitfor "Name for the clone file? > "
    line /tmp/cap.img
  fi
  waitfor "press any key..."
  started=$(centiseconds)
  if [ $# -eq 0 ]; then printf 'k9\n' >&3; else key; fi
  exec 3>&-
  wait "$RUNPID"
  status=$?
  ended=$(centiseconds)
  grep -q "made OK" "/tmp/$RUNNAME.out" || status=1
  [ "$status" = 0 ] || sendfile "$RUNNAME.out" "/tmp/$RUNNAME.out"
}

timed() {
  started=$(centiseconds)
  "$@"
  status=$?
  ended=$(centiseconds)
}

ddwrite() { $DD if=$CLONE of=/dev/sda bs=18432 oflag=direct conv=fdatasync,notrunc status=none; }
ddformatted() {
  local c=0
  while [ $c -lt 80 ]; do
    ufiprobe /dev/sda format $c 0 $c 1 >/dev/null || return 1
    $DD if=$CLONE of=/dev/sda bs=18432 skip=$c seek=$c count=1 oflag=direct conv=fdatasync,notrunc status=none ||
      return 1
    c=$((c + 1))
  done
}
ddverified() {
  local c=0
  while [ $c -lt 80 ]; do
    $DD if=$CLONE of=/dev/sda bs=18432 skip=$c seek=$c count=1 oflag=direct conv=fdatasync,notrunc status=none ||
      return 1
    $DD if=/dev/sda of=/tmp/back bs=18432 skip=$c count=1 iflag=direct status=none || return 1
    $DD if=$CLONE bs=18432 skip=$c count=1 status=none | cmp -s - /tmp/back || return 1
    c=$((c + 1))
  done
}

askanswer runs
for run in $answer; do
  job=${run%:*} side=${run#*:}
  RUNNAME=$job.$side
  rm -f /tmp/cap.img
  prepare "$job"
  case "$run" in
  write:zantorix) program clone.img ;;
  capture:zantorix) program ;;
  formatted:zantorix)
    export ZANTORIX_FORMAT=1
    program clone.img
    unset ZANTORIX_FORMAT
    ;;
  verified:zantorix)
    export ZANTORIX_VERIFY=1
    program clone.img
    unset ZANTORIX_VERIFY
    ;;
  write:dd) timed ddwrite ;;
  capture:dd) timed $DD if=/dev/sda of=/tmp/cap.img bs=18432 iflag=direct conv=fdatasync status=none ;;
  formatted:dd) timed ddformatted ;;
  verified:dd) timed ddverified ;;
  write:sg) timed ufiprobe /dev/sda sgwrite $CLONE ;;
  capture:sg) timed ufiprobe /dev/sda sgread /tmp/cap.img ;;
  *) fail "no such run: $run" ;;
  esac
  ufi timed off
  if [ "$job" = capture ]; then
    sum=$(sha256sum </tmp/cap.img | cut -d' ' -f1)
  else
    sum=$($DD if=/dev/sda bs=18432 iflag=direct status=none | sha256sum | cut -d' ' -f1)
  fi
  ufi timed on
  say "@@NOTE time $job $side $status $((ended - started)) $sum"
done
ufifinish
