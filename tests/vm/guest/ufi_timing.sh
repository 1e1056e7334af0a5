# The drive model timed: reads and formats whose ends the drive's log gives,
# each step's commands after a "## WHAT" mark; ufiprobe's own clock for
# each, to show that the answers waited for the model's time.
. /guest/ufirig.sh
probe() {
  local label=$1
  shift
  echo "## $label" >>"$UFI_LOG"
  say "@@NOTE $label: $(ufiprobe "$@")"
}

ufistart --timed
medium first
ufiplug
ufiprobe /dev/sda open >/dev/null
sleep 3 # the motor stops after 2 s
probe "idle: one sector" /dev/sda time 0 1
probe "sector after sector" /dev/sda time 1 1 2
probe "cylinder after cylinder" /dev/sda time 36 36 3
probe "the last track" /dev/sda time 2844 36
probe "formatting" /dev/sda format 5 0 5 1 6 0 6 1
echo "## end" >>"$UFI_LOG"
ufifinish
