#!/usr/bin/env python3
"""Runs zantorix as a job of an interactive shell in a real terminal, the way
a shell user lives with it, and checks what the terminal shows.

    shelltest.py list
    shelltest.py TERMINAL SHELL SCENARIO ZANTORIX SLOWDRIVE WORKDIR

TERMINAL is tmux (TERM=screen: no bce) or xterm (bce), in a window of 80 x
25; SHELL is bash, zsh or dash, started with no start-up files of the user's
and the prompt "$ ". The program is ./zantorix in the run's folder, typed at
the prompt, with drive A an image file slowed by the SLOWDRIVE library, so
that a write takes seconds and can be caught in the middle. The scenarios
(`list` names them):

  shrink-write   the window shrunk during a write to 80 x 10, then to 30 x 10,
                 then grown back to 80 x 25: at every sample one progress row,
                 no piece of a redraw on any other row; at the end the line,
                 the report and the shell's prompt each on a row of its own
  shrink-prompt  shrunk to 80 x 10 at the menu, then the instructions scrolled
                 through it, then grown back: every cell black on cyan
  stop-key       ^Z at the insert prompt and fg, then ^Z, bg (the job stops
                 for tty input) and fg: each time the prompt again, on a row of
                 its own below the shell's lines; then the diskette is written
  stop-name      ^Z at the capture's name prompt with "sr" typed, fg, then
                 "c.img": the row shows the name as the line holds it, and the
                 clone file made is src.img
  stop-notice    ^Z during a write: the progress row holds the line alone, the
                 shell's notice stands on a row of its own; after fg the rest
                 of the diskette below the shell's lines, and the rows below
                 black on cyan again (zsh erased them in its own colours)
  bg-typed       ^Z during a write, bg, and a command typed at the shell's
                 prompt but not entered: the prompt's row keeps what was typed,
                 the line's final text and the report come when the diskette
                 ends, each on a row of its own below it
  wide           U+1F680 and U+2705 typed and erased at a name prompt: the
                 name shown is the name used
  bottom         a name prompt on the bottom row, sixty letters é typed, which
                 wrap and scroll: the rows show every one and the name holds
                 as many, and the rows scrolled in are black on cyan
  iutf8          LC_ALL=C on a terminal with iutf8 set: café, Backspace: the
                 screen and the name both say caf
  ctrl-d         ^D at the menu: the shell's prompt on a row of its own
  no-color       NO_COLOR=1: no cell in the program's colours, none set
  tab            a Tab at the count prompt and at the menu, each erased: the
                 rows show the count and the choice where the prompt ends

Every check reads the cells the terminal itself shows. The run's files stay
in WORKDIR/TERMINAL-SHELL-SCENARIO.

Exit status: 0 passed, 1 failed, 77 skipped (a terminal's tool or the shell
is missing).
"""

import os
import random
import shutil
import sys
import time

import terminals

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import texts  # noqa: E402  (the program's texts)

SKIP = 77
IMAGE = 1474560
DELAY_MS = 30  # per pwrite and fdatasync of drive A: a diskette takes about 5 s
LIMIT = 30  # seconds for any one thing to show
GAP = 0.02  # seconds between two looks at the window
PROMPT = "$ "
SHELLS = ("bash", "zsh", "dash")
COMMAND = "./zantorix clone.img"
WRITTEN = "Floppy disk made OK from the clone file: clone.img"
LAST_WRITTEN = texts.FINISHED + " " + texts.LAST


class Failed(Exception):
    pass


def cellsnotblackoncyan(shot, rows):
    """The cells of `rows` (from 0) that are not black on cyan, or that the
    terminal does not tell of: where the program paints with blanks (tmux,
    which has no bce) every cell it painted is told."""
    wrong = []
    for r in rows:
        for c, cell in enumerate(shot.cells[r]):
            if cell is None or cell[1:] != ("black", "cyan"):
                wrong.append(f"row {r + 1} column {c + 1}: {cell}")
    return wrong


class Job:
    """A terminal with a shell in it, in a run folder of its own."""

    def __init__(self, kind, shell, program, slowdrive, work):
        self.kind, self.shell, self.work = kind, shell, work
        self.snapshots = 0
        random.seed(f"{kind} {shell} {work}")
        self.clone = random.randbytes(IMAGE)
        with open(self.path("clone.img"), "wb") as f:
            f.write(self.clone)
        with open(self.path("drive.img"), "wb") as f:
            f.write(bytes(IMAGE))
        os.symlink(program, self.path("zantorix"))
        self.makeshell(slowdrive)
        self.term = {"tmux": terminals.Tmux, "xterm": terminals.Xterm}[kind]((80, 25), self.path("run.sh"), work)
        self.prompted("the shell's first prompt")

    def path(self, name):
        return os.path.join(self.work, name)

    def makeshell(self, slowdrive):
        env = {
            "HOME": self.work, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "PS1": PROMPT,
            "ZANTORIX_DRIVE_A": self.path("drive.img"), "LD_PRELOAD": slowdrive,
            "E2E_DRIVE_DELAY_MS": str(DELAY_MS), "ASAN_OPTIONS": "verify_asan_link_order=0",
        }
        command = {"bash": "bash --norc --noprofile -i", "dash": "dash -i", "zsh": "zsh -d -i"}[self.shell]
        if self.shell == "zsh":
            # Its own start-up file only: the prompt, and zsh's defaults else.
            os.makedirs(self.path("zsh"))
            with open(self.path("zsh/.zshrc"), "w") as f:
                f.write(f"PS1='{PROMPT}'\n")
            env["ZDOTDIR"] = self.path("zsh")
        exports = " ".join(f"{name}='{value}'" for name, value in env.items())
        with open(self.path("run.sh"), "w") as f:
            f.write(f"cd '{self.work}'\nclear\nexec env -i TERM=\"$TERM\" {exports} {command}\n")

    # ---------------------------------------------------------- looking

    def snapshot(self):
        self.snapshots += 1
        return self.term.snapshot()

    def waitfor(self, ready, what, onsample=None):
        """Samples the window until ready(shot) holds; the shot."""
        deadline = time.monotonic() + LIMIT
        while True:
            shot = self.snapshot()
            if onsample:
                onsample(shot)
            if ready(shot):
                return shot
            if time.monotonic() > deadline:
                raise Failed(f"{what}: never shown\n{shot.framed()}")
            time.sleep(GAP)

    def prompted(self, what, typed=""):
        """The shell's prompt, with `typed` after it, on the last row that
        holds anything."""
        return self.waitfor(lambda shot: lastrow(shot) == (PROMPT + typed).rstrip(), what)

    def shows(self, text, what):
        return self.waitfor(lambda shot: rowof(shot, text) is not None, what)

    # ---------------------------------------------------------- typing

    def keys(self, text):
        self.term.keys(text)

    def press(self, key):
        self.term.press(key)

    def command(self, text):
        self.keys(text + "\r")

    def close(self):
        self.term.close()

    def drivewritten(self):
        with open(self.path("drive.img"), "rb") as f:
            if f.read() != self.clone:
                raise Failed("drive A does not hold the clone file")


def lastrow(shot):
    """The last row that holds anything."""
    for row in reversed(shot.rows):
        if row:
            return row
    return ""


def rowof(shot, text, start=False):
    """The last row (from 0) that is `text` (or begins with it)."""
    for r in range(len(shot.rows) - 1, -1, -1):
        if shot.rows[r] == text or (start and shot.rows[r].startswith(text)):
            return r
    return None


def expect(condition, what, shot):
    if not condition:
        raise Failed(f"{what}\n{shot.framed()}")


def expectcolours(shot, rows, what):
    wrong = cellsnotblackoncyan(shot, rows)
    expect(not wrong, f"{what}: {len(wrong)} cells not black on cyan, the first: " + "; ".join(wrong[:3]), shot)


# ------------------------------------------------------------- scenarios

def atmenu(job, what="the menu"):
    return job.waitfor(lambda shot: lastrow(shot) == texts.SELECT.rstrip(), what)


def insertprompt(job):
    """The writer started from the shell for one diskette; its prompt."""
    job.command(COMMAND)
    return job.waitfor(lambda shot: lastrow(shot) == texts.INSERT_FLOPPY, "the insert prompt")


def midwrite(job, track=10):
    """The diskette begun, and its line seen at `track` or later."""
    job.keys(" ")

    def there(shot):
        r = rowof(shot, "Writing track ", start=True)
        return r is not None and int(shot.rows[r].split()[2]) >= track

    return job.waitfor(there, f"track {track}")


def finished(job, what, since=0):
    """The diskette's end and the shell's prompt after it: the line, the
    report and the prompt each on a row of its own, and from row `since` on
    (from 0) no other row with a piece of a line."""
    shot = job.prompted(what)
    line, report = rowof(shot, LAST_WRITTEN), rowof(shot, WRITTEN)
    expect(line is not None and report == line + 2, f"{what}: the line and the report", shot)
    expect(shot.rows[line + 1] == "" and rowof(shot, PROMPT.rstrip()) > report, f"{what}: the rows after", shot)
    expect(sum("track" in row or "LAST" in row for row in shot.rows[since:]) == 1, f"{what}: a redraw left elsewhere",
           shot)
    job.drivewritten()
    return shot


def linerow(shot):
    """The last row that begins with the writer's line, and its track."""
    r = rowof(shot, "Writing track ", start=True)
    return (r, shot.rows[r].split()[2]) if r is not None else (None, None)


def shrinkwrite(job):
    insertprompt(job)
    midwrite(job)
    for columns, rows in ((80, 10), (30, 10), (80, 25)):
        _, resized = linerow(job.snapshot())
        job.term.resize(columns, rows)
        # The terminal moves and rewraps its rows itself as the window
        # changes, and a redraw under way may land among them: the program's
        # own rows count from its second redraw since. From then on the line
        # keeps its row, which the window has, nothing below it holds
        # anything, and no other row changes: no redraw lands elsewhere.
        tracks = set()

        def redrawn(shot):
            r, track = linerow(shot)
            if track != resized:
                tracks.add(track)
            return len(tracks) >= 2 or rowof(shot, WRITTEN) is not None

        settled = job.waitfor(redrawn, f"redraws in {columns} x {rows}")
        if rowof(settled, WRITTEN) is not None:
            raise Failed(f"{columns} x {rows}: the diskette ended with no line redrawn on a row of its own\n"
                         + settled.framed())
        line, _ = linerow(settled)
        expect(line < rows and not any(settled.rows[line + 1:rows]), f"{columns} x {rows}: the line's row", settled)
        seen = set()

        def inplace(shot):
            r, track = linerow(shot)
            if rowof(shot, WRITTEN) is not None:
                return True
            others = [row for i, row in enumerate(shot.rows[:rows]) if i != r]
            before = [row for i, row in enumerate(settled.rows[:rows]) if i != line]
            expect(r == line and others == before, f"{columns} x {rows}: the line left row {line + 1}", shot)
            seen.add(track)
            return len(seen) >= 3

        job.waitfor(inplace, f"the line in place in {columns} x {rows}")
        # tmux tells of a resize that comes within a quarter of a second of
        # the last one only once that time is up; each is told before the next.
        time.sleep(0.3)
    shot = finished(job, "the diskette's end", since=rowof(job.snapshot(), LAST_WRITTEN))
    # A copy of the line that the terminal itself rewrapped may stay above
    # it (tmux rewraps rows as the window shrinks); none is the program's.
    copies = sum("track" in row for row in shot.rows)
    expect(copies <= (2 if job.kind == "tmux" else 1), f"{copies} rows hold a line", shot)


def shrinkprompt(job):
    job.command("./zantorix")
    atmenu(job)
    # Shorter, with the menu still whole on it, and back: the rows the
    # larger window brings in below are painted, with no key typed.
    job.term.resize(80, 15)
    time.sleep(0.3)
    job.term.resize(80, 25)
    shot = job.waitfor(lambda shot: not cellsnotblackoncyan(shot, range(25)), "the rows brought in, painted")
    time.sleep(0.3)
    # Shorter than the menu, and the instructions scrolled through it.
    job.term.resize(80, 10)
    time.sleep(0.3)
    job.keys("8\r")
    shot = job.waitfor(lambda shot: lastrow(shot) == texts.HIT_ANY_KEY, "the instructions")
    expectcolours(shot, range(10), "the rows the instructions scrolled in")
    job.term.resize(80, 25)
    time.sleep(0.3)
    job.keys(" ")
    shot = atmenu(job, "the menu again")
    expectcolours(shot, range(25), "the window grown back")
    job.keys("9\r")
    job.prompted("the shell after the program")


def redrawnbelow(job, prompt, command, what):
    """After fg: `prompt` again on the last row, the shell's line that ends
    with the command just above it, and black on cyan below."""
    shot = job.waitfor(lambda shot: lastrow(shot) == prompt and rowof(shot, "$ fg") is not None
                       and rowof(shot, prompt) > rowof(shot, "$ fg"), what)
    r = rowof(shot, prompt)
    expect(shot.rows[r - 1].endswith(command), f"{what}: not below the shell's lines", shot)
    expectcolours(shot, range(r + 1, 25), f"{what}: the rows below")
    return shot


def stopkey(job):
    insertprompt(job)
    job.press("C-z")
    job.prompted("the shell after ^Z")
    job.command("fg")
    redrawnbelow(job, texts.INSERT_FLOPPY, COMMAND, "the prompt after fg")
    job.press("C-z")
    job.prompted("the shell after the second ^Z")
    job.command("bg")
    # The job waits for a key in the background: it stops for tty input,
    # which the shell tells at once (zsh) or at its next prompt.
    job.prompted("the shell after bg")
    time.sleep(0.5)
    job.keys("\r")

    def stoppedagain(shot):
        bg = rowof(shot, "$ bg")
        return any(("Stopped" in row or "suspended" in row) for row in shot.rows[bg:]) and lastrow(shot) == "$"

    job.waitfor(stoppedagain, "the stop for tty input")
    job.command("fg")
    redrawnbelow(job, texts.INSERT_FLOPPY, COMMAND, "the prompt after bg and fg")
    job.keys(" ")
    finished(job, "the diskette after the stops")


def stopname(job):
    job.command("./zantorix")
    atmenu(job)
    job.keys("1\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_NAME.rstrip(), "the name prompt")
    job.keys("sr")
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_NAME + "sr", "the name typed")
    job.press("C-z")
    job.prompted("the shell after ^Z")
    job.command("fg")
    redrawnbelow(job, texts.ASK_NAME + "sr", "./zantorix", "the name prompt after fg")
    job.keys("c.img")
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_NAME + "src.img", "the whole name")
    job.keys("\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.INSERT_SOURCE, "the source prompt")
    job.keys(" ")
    atmenu(job, "the menu after the capture")
    shot = job.snapshot()
    expect(rowof(shot, "Clone file src.img was made OK!") is not None, "the capture's report", shot)
    job.keys("9\r")
    job.prompted("the shell after the program")
    with open(job.path("src.img"), "rb") as made, open(job.path("drive.img"), "rb") as drive:
        if made.read() != drive.read():
            raise Failed("src.img is not what drive A holds")


def stopnotice(job):
    insertprompt(job)
    midwrite(job)
    job.press("C-z")
    shot = job.prompted("the shell after ^Z")
    line = rowof(shot, "Writing track ", start=True)
    notice = next((r for r, row in enumerate(shot.rows) if "Stopped" in row or "suspended" in row), None)
    expect(line is not None and notice is not None and notice > line, "the line and the shell's notice", shot)
    expect(texts.PROGRESS.get(shot.rows[line]) is not None, "the progress row holds more than the line", shot)
    expect(shot.rows[notice].startswith(("[1]", "zsh:")), "the notice does not begin its row", shot)
    job.command("fg")
    shot = job.waitfor(lambda shot: rowof(shot, "Writing track ", start=True) is not None
                       and rowof(shot, "Writing track ", start=True) > rowof(shot, "$ fg"), "the line after fg")
    after = rowof(shot, "Writing track ", start=True)
    expectcolours(shot, range(after, 25), "the rows below the line after fg")
    finished(job, "the diskette after fg", since=after)


def bgtyped(job):
    insertprompt(job)
    midwrite(job)
    job.press("C-z")
    job.prompted("the shell after ^Z")
    job.command("bg")
    job.prompted("the shell after bg")
    job.keys("echo typed")
    shot = job.waitfor(lambda shot: rowof(shot, WRITTEN) is not None, "the report")
    # The first: zsh tells of the job's end at once, and shows its prompt
    # and what was typed again below.
    prompt = next((r for r, row in enumerate(shot.rows) if row == PROMPT + "echo typed"), None)
    expect(prompt is not None, "the prompt's row lost what was typed", shot)
    expect(shot.rows[prompt + 1:prompt + 4] == [texts.FINISHED.rstrip(), "", WRITTEN],
           "the final text and the report below the prompt", shot)
    expect(sum("track" in row for row in shot.rows[prompt:]) == 1, "a redraw in the background", shot)
    job.keys("\r")
    job.waitfor(lambda shot: rowof(shot, "typed") is not None, "the command typed, run")
    job.drivewritten()


def madeclone(job, made):
    """The name typed, Enter: the capture of drive A into `made` runs, and
    the program ends at the menu; the clone file is drive A."""
    job.keys("\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.INSERT_SOURCE, "the source prompt")
    job.keys(" ")
    atmenu(job, "the menu after the capture")
    job.keys("9\r")
    job.prompted("the shell after the program")
    if not os.path.exists(job.path(made)):
        raise Failed(f"no clone file {made!r}, but {sorted(os.listdir(job.work))}")
    with open(job.path(made), "rb") as f, open(job.path("drive.img"), "rb") as drive:
        if f.read() != drive.read():
            raise Failed(f"{made!r} is not what drive A holds")


def namedcapture(job, keys, shown, made, environment=""):
    """The capture from the menu, with `keys` typed at its name prompt: the
    prompt's row shows `shown`, and the clone file `made` is drive A."""
    job.command(environment + "./zantorix")
    atmenu(job)
    job.keys("1\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_NAME.rstrip(), "the name prompt")
    for key in keys:
        if key in ("BSpace", "Tab"):
            job.press(key)
        else:
            job.keys(key)
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_NAME + shown, "the name as typed")
    madeclone(job, made)


def wide(job):
    namedcapture(job, ["r\U0001F680", "BSpace", "\u2705", "BSpace", "u.img"], "ru.img", "ru.img")


def bottom(job):
    # The instructions and the menu after them bring the menu's prompt to
    # the bottom row.
    job.command("./zantorix")
    atmenu(job)
    job.keys("8\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.HIT_ANY_KEY, "the instructions")
    job.keys(" ")
    job.waitfor(lambda shot: shot.rows[-1] == texts.SELECT.rstrip(), "the menu on the bottom row")
    job.keys("1\r")
    job.waitfor(lambda shot: shot.rows[-1] == texts.ASK_NAME.rstrip(), "the name prompt on the bottom row")
    name = "\u00e9" * 60 + ".img"
    job.keys(name)
    first = 80 - len(texts.ASK_NAME)
    shot = job.waitfor(lambda shot: shot.rows[-2:] == [texts.ASK_NAME + name[:first], name[first:]],
                       "the name over two rows")
    expectcolours(shot, range(25), "the rows the name scrolled in")
    madeclone(job, name)


def iutf8(job):
    job.command("stty iutf8")
    job.prompted("the shell after stty")
    namedcapture(job, ["caf\u00e9", "BSpace", ".img"], "caf.img", "caf.img", "LC_ALL=C ")


def ctrld(job):
    job.command("./zantorix")
    atmenu(job)
    job.press("C-d")
    shot = job.prompted("the shell after ^D")
    r = rowof(shot, texts.SELECT.rstrip())
    expect(r is not None and shot.rows[r + 1] == PROMPT.rstrip(), "the menu's prompt and the shell's", shot)


def nocolor(job):
    job.command("NO_COLOR=1 ./zantorix")
    shot = atmenu(job)
    coloured = [f"row {r + 1} column {c + 1}: {cell}" for r, line in enumerate(shot.cells) for c, cell in enumerate(line)
                if cell is not None and (cell[1] not in ("default", None) or cell[2] != "default")]
    expect(not coloured, f"{len(coloured)} cells in colours, the first: " + "; ".join(coloured[:3]), shot)
    job.keys("9\r")
    job.prompted("the shell after the program")


def tab(job):
    job.command("./zantorix")
    atmenu(job)
    job.press("Tab")
    job.press("BSpace")
    job.keys("2")
    job.waitfor(lambda shot: lastrow(shot) == texts.SELECT + "2", "the choice where the prompt ends")
    job.keys("\rclone.img\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_FLOPPIES.rstrip(), "the count prompt")
    job.press("Tab")
    job.press("BSpace")
    job.keys("1")
    job.waitfor(lambda shot: lastrow(shot) == texts.ASK_FLOPPIES + "1", "the count where the prompt ends")
    job.keys("\r")
    job.waitfor(lambda shot: lastrow(shot) == texts.INSERT_FLOPPY, "the insert prompt")
    job.keys(" ")
    atmenu(job, "the menu after the write")
    job.keys("9\r")
    job.prompted("the shell after the program")
    job.drivewritten()


SCENARIOS = {
    "shrink-write": shrinkwrite, "shrink-prompt": shrinkprompt, "stop-key": stopkey, "stop-name": stopname,
    "stop-notice": stopnotice, "bg-typed": bgtyped, "wide": wide, "bottom": bottom, "iutf8": iutf8,
    "ctrl-d": ctrld, "no-color": nocolor, "tab": tab,
}


def main(argv):
    if len(argv) == 2 and argv[1] == "list":
        print("\n".join(SCENARIOS))
        return 0
    if len(argv) != 7 or argv[2] not in SHELLS or argv[3] not in SCENARIOS:
        sys.exit(__doc__)
    kind, shell, scenario, program, slowdrive, workroot = argv[1:]
    if shutil.which(shell) is None:
        print(f"SKIP: {shell} is not installed")
        return SKIP
    work = os.path.join(os.path.abspath(workroot), f"{kind}-{shell}-{scenario}")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    started = time.monotonic()
    try:
        job = Job(kind, shell, os.path.abspath(program), os.path.abspath(slowdrive), work)
    except terminals.Unavailable as missing:
        print(f"SKIP: {missing}")
        return SKIP
    failure = None
    try:
        SCENARIOS[scenario](job)
    except Failed as failed:
        failure = str(failed)
    finally:
        job.close()
    print(f"{kind} {shell} {scenario}: {'failed' if failure else 'passed'} in {time.monotonic() - started:.1f} s, "
          f"{job.snapshots} snapshots")
    if failure:
        print("FAIL: " + failure)
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
