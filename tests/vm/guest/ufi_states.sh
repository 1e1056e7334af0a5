# The drive model held against what Linux shows of a USB floppy drive: each
# state of the drive, and what an open, a direct and a buffered transfer of
# user space come to (ufiprobe), noted for the host to compare. "## WHAT"
# lines in the drive's log mark where each step's commands begin.
. /guest/ufirig.sh
probe() {
  local label=$1
  shift
  say "@@NOTE $label: $(ufiprobe "$@")"
}
mark() { echo "## $*" >>"$UFI_LOG"; }

ufistart ${UFI_TRANSPORT:-}
ufiplug
probe "no medium: open" /dev/sda open
probe "no medium: open nonblock" /dev/sda open nonblock
probe "no medium: capacities" /dev/sda capacities

medium first
probe "formatted: open" /dev/sda open
probe "formatted: capacities" /dev/sda capacities
exec 4<>/dev/sda
ufi eject
probe "removed while open: direct read" fd:4 read 0 36
probe "removed while open: direct write" fd:4 write 0 36
probe "removed while open: buffered read" fd:4 read 0 36 buffered
probe "removed while open: reopen" /dev/sda open
exec 4<&-

medium first
probe "changed while open: open" /dev/sda open
exec 4<>/dev/sda
medium second
probe "changed while open: direct read" fd:4 read 0 36
probe "changed while open: direct read again" fd:4 read 0 36
probe "changed while open: buffered read" fd:4 read 0 36 buffered
probe "changed while open: reopen" /dev/sda open
probe "changed while open: the old descriptor after the reopen" fd:4 read 0 36
exec 4<&-

medium protected protected
probe "protected at insert: open rw" /dev/sda open rw
probe "protected at insert: read-only" /dev/sda roget
probe "protected at insert: buffered read" /dev/sda read 0 36 buffered

medium first
exec 4<>/dev/sda
ufi protect on
probe "tab set while open: direct read" fd:4 read 0 36
probe "tab set while open: direct write" fd:4 write 0 36
probe "tab set while open: buffered write" fd:4 write 0 8 buffered
exec 4<&-
ufi protect off

medium blank unformatted
probe "unformatted: open" /dev/sda open
mark "unformatted: direct read"
probe "unformatted: direct read" /dev/sda read 0 36
mark "unformatted: direct write"
probe "unformatted: direct write" /dev/sda write 0 36
probe "unformatted: buffered read" /dev/sda read 0 36 buffered
probe "unformatted: capacities" /dev/sda capacities
mark "end"
everytrack=$(i=0; while [ $i -lt 80 ]; do echo "$i 0 $i 1"; i=$((i + 1)); done)
# shellcheck disable=SC2086 # a side a pair of words
probe "unformatted: format every track" /dev/sda format $everytrack
probe "formatted since: capacities" /dev/sda capacities
probe "formatted since: direct read" /dev/sda read 2844 36

medium blank unformatted nocapacity
probe "unformatted, capacity fails: open" /dev/sda open
probe "unformatted, capacity fails: direct read" /dev/sda read 0 1
# shellcheck disable=SC2086
probe "unformatted, capacity fails: format every track" /dev/sda format $everytrack
probe "formatted since, capacity failed: open" /dev/sda open
echo 1 >/sys/block/sda/device/rescan
probe "formatted since, capacity failed: rescanned" /dev/sda open

medium first
ufi weak 725
probe "weak: open" /dev/sda open
mark "weak: direct read"
probe "weak: direct read" /dev/sda read 720 36
probe "weak: the sectors before it" /dev/sda read 720 5
mark "weak: buffered read"
probe "weak: buffered read" /dev/sda read 720 36 buffered
mark "end"
ufifinish
