# Helpers for the scenarios, sourced by /init.
#
# The control port /dev/ttyS1 is the only way to the host, in raw mode so
# that files pass unchanged. What the guest sends, one line each:
#   @@HELLO KERNEL          booted
#   @@ASK WHAT ARGS         the host does it (a media change), answers OK
#   @@FILE NAME LENGTH      followed by exactly LENGTH bytes of the file
#   @@RC NAME STATUS        exit status of a run of the program
#   @@FAIL TEXT             the scenario could not go on
#   @@DONE                  the scenario has ended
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
  say "@@ASK $*"
  read -r answer <&7 || fail "control port closed while asking: $*"
  answer=$(printf '%s' "$answer" | tr -d '\r')
  [ "$answer" = OK ] || fail "host refused '$*': $answer"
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
run() {
  RUN=$1
  shift
  rm -f "/tmp/$RUN.keys" "/tmp/$RUN.out"
  mkfifo "/tmp/$RUN.keys"
  setsid "$ZX" "$@" <"/tmp/$RUN.keys" >"/tmp/$RUN.out" 2>&1 &
  RUNPID=$!
  exec 3>"/tmp/$RUN.keys"
}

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
  say "@@RC $RUN $status"
}

# Drive B carries files between host and guest: the host puts a clone file
# on it before the boot, or reads one from it afterwards.
fromdriveb() { dd if=/dev/fd1 of="$1" bs=18432 count=80 2>/dev/null || fail "reading /dev/fd1"; }
todriveb() { dd if="$1" of=/dev/fd1 bs=18432 conv=fsync 2>/dev/null || fail "writing /dev/fd1"; }

report_exists() {
  if [ -e "$1" ]; then
    say "@@NOTE $1 exists, $(wc -c <"$1") bytes"
  else
    say "@@NOTE $1 absent"
  fi
}

# capturemenu NAME: one capture through the menu (options 1, then 9) into
# NAME, as the run "capture", each key sent when its prompt shows.
capturemenu() {
  run capture
  waitfor "Select > "
  line 1
  waitfor "Name for the clone file? > "
  line "$1"
  waitfor "press any key..."
  key
  waitfor "Select > " 2
  line 9
  finish
}
