# The program on the Linux console: a shell on tty1 (its controlling
# terminal, TERM=linux) over a screen full of coloured junk; the host types on
# the machine's keyboard, so every key takes the way a person's key takes
# (keyboard controller, the kernel's keymap, tty1's line discipline). The
# dialogue: start from the shell, the menu, option 2 writing a clone file onto
# 4 diskettes, the stop key (Enter) during the third, the menu shown twice,
# option 9 and the shell's prompt. Sourced by /init with $drive and $delay.
#
# Sent to the host: frames.gz (every distinct screen while the program ran,
# see screenprobe), menu.vcsa, finished.vcsa (at the third insert prompt),
# written.vcsa and exit.vcsa (the screen at those prompts), pictures through the monitor's screendump, the sums of the clone
# file and of the diskettes.

PROBE=/bin/screenprobe
SAVED=/tmp/keys.vcsa # the screen as it was before the last keys

# giveup TEXT: sends what the screen shows and has shown, then fails.
giveup() {
  "$PROBE" save /tmp/now.vcsa && sendfile now.vcsa /tmp/now.vcsa
  if [ -n "$RECORDER" ]; then
    kill "$RECORDER"
    wait "$RECORDER"
    gzip -c /tmp/frames >/tmp/frames.gz && sendfile frames.gz /tmp/frames.gz
  fi
  fail "$*"
}

# keys NAME...: the host presses these keys (QEMU's key names) on the keyboard.
keys() {
  "$PROBE" save "$SAVED" || giveup "cannot read /dev/vcsa1"
  ask keys "$@"
}

# prompt TEXT: waits for TEXT right before the cursor, on a screen that has
# changed since the last keys and then stood still.
prompt() { "$PROBE" wait "$1" "$SAVED" || giveup "no '$1' at the cursor within 120 s"; }

# insert N: diskette N into drive A, at its insert prompt.
insert() {
  if [ "$drive" = fd0 ]; then
    ask change floppy0 "a$1.img"
  else
    ln -sf "/tmp/a$1.img" /tmp/drive.img
  fi
}

# The clone file, and blank diskettes for the image drive.
dd if=/dev/urandom of=/tmp/clone.img bs=18432 count=80 2>/dev/null || fail "making clone.img"
say "@@NOTE sha256 clone.img $(sha256sum </tmp/clone.img | cut -d' ' -f1)"
if [ "$drive" = fd0 ]; then
  DRIVE_A=/dev/fd0
else
  for n in 1 2 3; do
    dd if=/dev/zero of="/tmp/a$n.img" bs=18432 count=80 2>/dev/null || fail "making a$n.img"
  done
  ln -s /tmp/a1.img /tmp/drive.img
  DRIVE_A=/tmp/drive.img
fi

# Junk on every cell of tty1, in colours that are neither black nor cyan,
# and the cursor at the start of the bottom row: a screen in use.
size=$(stty size </dev/tty1) || fail "no size for tty1"
rows=${size% *}
columns=${size#* }
say "@@NOTE tty1 is $columns x $rows"
waitpath /dev/vcsa1 || fail "no /dev/vcsa1"
junk=
while [ ${#junk} -lt "$columns" ]; do junk="${junk}junk#"; done
junk=${junk:0:$columns}
row=1
while [ "$row" -le "$rows" ]; do
  printf '\033[%d;1H\033[0;%d;%dm%s' "$row" $((31 + row % 2)) $((41 + row % 2)) "$junk"
  row=$((row + 1))
done >/dev/tty1
printf '\033[0m\033[%d;1H' "$rows" >/dev/tty1

# The shell, with the program's settings in its environment only.
slow=
[ "$delay" -gt 0 ] && slow="LD_PRELOAD=/lib/slowdrive.so E2E_DRIVE_DELAY_MS=$delay"
env TERM=linux PS1='$ ' HOME=/tmp ZANTORIX_DRIVE_A="$DRIVE_A" $slow \
  setsid -c sh -i <>/dev/tty1 >&0 2>&0 &
RECORDER=
prompt '$ '
"$PROBE" record /tmp/frames &
RECORDER=$!

keys z a n t o r i x ret
prompt 'Select > '
"$PROBE" save /tmp/menu.vcsa
ask screendump menu
keys 2 ret
prompt 'What is the name of the clone file to use? > '
keys c l o n e dot i m g ret
prompt 'How many floppies do you want to make? > '
keys 4 ret
for n in 1 2 3; do
  prompt 'Insert a formatted floppy into drive A and press any key...'
  if [ "$n" = 3 ]; then
    "$PROBE" save /tmp/finished.vcsa
    ask screendump finished
  fi
  insert "$n"
  keys spc
done
"$PROBE" find 'Writing track 1' || giveup "the third diskette's write never showed"
keys ret
prompt 'Select > '
"$PROBE" save /tmp/written.vcsa
ask screendump written
keys 9 ret
prompt '$ '
"$PROBE" save /tmp/exit.vcsa
ask screendump exit

kill "$RECORDER"
wait "$RECORDER"
gzip -c /tmp/frames >/tmp/frames.gz || fail "gzip frames"
for name in frames.gz menu.vcsa finished.vcsa written.vcsa exit.vcsa; do
  sendfile "$name" "/tmp/$name"
done
if [ "$drive" = image ]; then
  for n in 1 2 3; do
    say "@@NOTE sha256 a$n.img $(sha256sum <"/tmp/a$n.img" | cut -d' ' -f1)"
  done
fi
