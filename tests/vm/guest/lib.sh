# Helpers for the scenarios, sourced by /init.
#
# The control port /dev/ttyS1 is the only way to the host, in raw mode so
# that files pass unchanged. What the guest sends, one line each:
#   @@HELLO KERNEL          booted
#   @@READY                 drives A and B are there
#   @@ASK WHAT ARGS         the host does it (a media change), answers OK
#   @@FILE NAME LENGTH      followed by exactly LENGTH bytes of the file
#   @@RC NAME STATUS        exit status of a run of the program
#   @@FAIL TEXT             the scenario could not go on
#   @@DONE                  the scenario has ended
#   @@CUT TEXT              the program has printed TEXT: the host kills the
#                           machine at once (a power cut)
#
# The program reads its keys from a FIFO: busybox has no way to run it in a
# pseudo-terminal, and the FIFO is the scripted path the program documents.
# A key is written only when its prompt has appeared in the output file,
# since a key already waiting is a stop request to the writer.

ZX=/bin/zantorix
WAIT_LIMIT=120 # seconds for any one wait; TCG is slow but never this slow

controlopen() {
  exec 7<>/dev/ttyS1
  stty raw -echo <&7
}

say() { printf '%s\n' "$*" >&7; }

fail() {
  say "@@FAIL $*"
  say "@@DONE"
  sync
  poweroff -f
}

# ask WHAT ARGS: the host acts and answers one line; anything but OK fails.
ask() {
  askanswer "$@"
  [ "$answer" = OK ] || fail "host refused '$*': $answer"
}

# askanswer WHAT ARGS: as ask, but the answer is left in $answer.
askanswer() {
  say "@@ASK $*"
  read -r answer <&7 || fail "control port closed while asking: $*"
  answer=$(printf '%s' "$answer" | tr -d '\r')
}

sendfile() {
  say "@@FILE $1 $(wc -c <"$2")"
  cat "$2" >&7
}

# waitpath PATH: bounded wait for a device node or file to appear.
waitpath() {
  local ticks=0
  while [ ! -e "$1" ]; do
    ticks=$((ticks + 1))
    [ "$ticks" -gt $((WAIT_LIMIT * 50)) ] && return 1
    usleep 20000
  done
}

# run NAME ARGS: starts the program in /tmp with its keys from a FIFO and
# its output in /tmp/NAME.out. No controlling terminal, so the program's
# console operations have nothing to act on and the output is its texts.
#
# With WATCH=1 the program runs with /lib/shim.so preloaded (the tests' drive
# shim, tests/common/driveshim.cpp): each of its calls on drive A that fails is logged,
# with the kernel's errno, to /tmp/NAME.calls, which finish sends to the
# host. With HOLD=rN or wN as well, the Nth pread or pwrite on drive A waits
# before it starts while /tmp/NAME.held exists (see held and release).
run() {
  RUN=$1
  shift
  rm -f "/tmp/$RUN.keys" "/tmp/$RUN.out" "/tmp/$RUN.calls" "/tmp/$RUN.held"
  mkfifo "/tmp/$RUN.keys"
  if [ -n "${WATCH:-}" ]; then
    LD_PRELOAD=/lib/shim.so E2E_DRIVE_LOG="/tmp/$RUN.calls" E2E_DRIVE_HOLD="${HOLD:-}" \
      E2E_DRIVE_GATE="/tmp/$RUN.held" setsid "$ZX" "$@" <"/tmp/$RUN.keys" >"/tmp/$RUN.out" 2>&1 &
  else
    setsid "$ZX" "$@" <"/tmp/$RUN.keys" >"/tmp/$RUN.out" 2>&1 &
  fi
  RUNPID=$!
  exec 3>"/tmp/$RUN.keys"
}

# held: waits until the transfer named by HOLD is held.
held() { waitpath "/tmp/$RUN.held" || fail "$RUN: the transfer $HOLD was never reached"; }
release() { rm -f "/tmp/$RUN.held"; }

# seen TEXT N: true once TEXT has appeared N times in the output so far.
seen() {
  [ "$(grep -o -F -- "$1" "/tmp/$RUN.out" | wc -l)" -ge "$2" ]
}

# waitfor TEXT [N]: bounded wait for the Nth appearance of TEXT (default 1).
waitfor() {
  local ticks=0
  while ! seen "$1" "${2:-1}"; do
    if ! alive "$RUNPID"; then
      seen "$1" "${2:-1}" && return 0
      sendfile "$RUN.out" "/tmp/$RUN.out"
      fail "$RUN ended before showing '$1' ${2:-1} times"
    fi
    ticks=$((ticks + 1))
    if [ "$ticks" -gt $((WAIT_LIMIT * 100)) ]; then
      sendfile "$RUN.out" "/tmp/$RUN.out"
      fail "$RUN: no '$1' (${2:-1} times) within $WAIT_LIMIT s"
    fi
    usleep 10000
  done
}

key() { printf 'k' >&3; }
line() { printf '%s\n' "$1" >&3; }

# alive PID: the process runs (a zombie that ash has not reaped yet does not).
alive() {
  local pid comm state rest
  [ -r "/proc/$1/stat" ] || return 1
  read -r pid comm state rest <"/proc/$1/stat"
  [ "$state" != Z ]
}

# finish: ends the input, waits for the program and reports its output and
# exit status. A watchdog bounds the wait.
finish() {
  exec 3>&-
  (usleep $((WAIT_LIMIT * 1000000)); kill -9 "$RUNPID" 2>/dev/null) &
  local watchdog=$!
  wait "$RUNPID"
  local status=$?
  kill "$watchdog" 2>/dev/null
  sendfile "$RUN.out" "/tmp/$RUN.out"
  [ -f "/tmp/$RUN.calls" ] && sendfile "$RUN.calls" "/tmp/$RUN.calls"
  say "@@RC $RUN $status"
}

# Drive B ($DRIVE_B) carries files between host and guest: the host puts a
# clone file on it before the boot, or reads one from it afterwards. A large
# drive B holds several, one in each slot of 80 tracks (SLOT, default 0); the
# note tells the host how long a file put there is.
fromdriveb() {
  dd if="$DRIVE_B" of="$1" bs=18432 skip=$((${2:-0} * 80)) count=80 2>/dev/null ||
    fail "reading $DRIVE_B"
}
todriveb() {
  dd if="$1" of="$DRIVE_B" bs=18432 seek=$((${2:-0} * 80)) conv=fsync 2>/dev/null ||
    fail "writing $DRIVE_B"
  say "@@NOTE carried $1 in slot ${2:-0}, $(wc -c <"$1") bytes"
}

report_exists() {
  if [ -e "$1" ]; then
    say "@@NOTE $1 exists, $(wc -c <"$1") bytes"
  else
    say "@@NOTE $1 absent"
  fi
}

# menucapture NAME N: the Nth capture (option 1) of the menu that runs, into
# NAME, up to its insert prompt; the caller then acts on the drive and sends
# the key. Only captures run in that menu, so each prompt's count is N.
menucapture() {
  waitfor "Select > " "$2"
  line 1
  waitfor "Name for the clone file? > " "$2"
  line "$1"
  waitfor "press any key..." "$2"
}

# writeonce NAME: one diskette written from the clone file NAME, as the run
# "write", its key sent when the prompt shows.
writeonce() {
  run write "$1"
  waitfor "press any key..."
  key
  finish
}

# quitmenu: option 9 at the menu's second prompt, and the run's end.
quitmenu() {
  waitfor "Select > " 2
  line 9
  finish
}

# capturemenu NAME [RUN]: one capture through the menu (options 1, then 9)
# into NAME, as the run RUN ("capture" by default), each key sent when its
# prompt shows.
capturemenu() {
  run "${2:-capture}"
  menucapture "$1" 1
  key
  quitmenu
}

# menucopy COUNT: the run "copy", the menu's copy job of COUNT copies, up to
# the prompt for its source; the caller acts on the drive and sends the key.
menucopy() {
  run copy
  waitfor "Select > "
  line 3
  waitfor "How many copies? > "
  line "$1"
  waitfor "press any key..."
}

# centiseconds: the time since boot.
centiseconds() {
  local up rest
  read -r up rest </proc/uptime
  echo $((${up%.*} * 100 + 1${up#*.} - 100))
}

# replug NAME [ro]: the host unplugs drive A and plugs it in again with the
# medium NAME in it (write-protected with ro). Returns once the new /dev/sda
# has its medium: its disk sequence number tells it from the old one, which
# the kernel may not have let go of yet.
replug() {
  local before started ticks=0
  before=$(cat /sys/block/sda/diskseq)
  started=$(centiseconds)
  ask replug "$@"
  until [ -e /dev/sda ] && [ "$(cat /sys/block/sda/diskseq 2>/dev/null || echo 0)" -gt "$before" ] &&
    [ "$(cat /sys/block/sda/size 2>/dev/null || echo 0)" -gt 0 ]; do
    ticks=$((ticks + 1))
    [ "$ticks" -gt $((WAIT_LIMIT * 100)) ] && fail "no drive A within $WAIT_LIMIT s of replug $*"
    usleep 10000
  done
  say "@@NOTE drive A back $(($(centiseconds) - started))0 ms after replug $*"
}

# cutat TEXT: the power is cut the moment the program has printed TEXT: the
# host kills QEMU, and what the kernel still held in memory is lost.
cutat() {
  waitfor "$1"
  say "@@CUT $1"
  sleep "$WAIT_LIMIT"
  fail "the machine still ran $WAIT_LIMIT s after the cut at '$1'"
}
