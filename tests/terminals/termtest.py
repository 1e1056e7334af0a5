#!/usr/bin/env python3
"""Runs zantorix in a real terminal and checks what the terminal shows.

    termtest.py TERMINAL COLUMNSxROWS ZANTORIX SLOWDRIVE WORKDIR

TERMINAL is tmux, screen (GNU screen inside an xterm), xterm or kitty, in a
window of that size, or serial: the program on a serial line of a QEMU
machine (TERM=vt220, no window size on the line), shown in a tmux window of
that size; a vt220 has no colours, so there the text alone is checked. One
run of the program, with drive A an image file slowed by the SLOWDRIVE
library (on the serial line's machine the floppy driver's drive, slow by
itself) so that the redraws of a progress line can be sampled:

  1. Junk fills the window, then the program starts: none of the junk is
     left, and every cell is black on cyan. So is every cell after each
     step below, rows that scrolled in included, on the terminals that do
     not erase in colour (screen, kitty) as on those that do.
  2. The menu, exactly.
  3. Option 2 writes three diskettes. During each write the progress line
     stays on its one row and no other row changes; after each, the window
     holds exactly the texts printed (no row holds pieces of two), the rows
     drawn on are black on cyan, and the diskette equals the clone file.
  4. Option 2 with two diskettes, and a key (9) typed during the first: the
     first is written to its end, marked as the last once the key is seen,
     and the second is never begun.
  5. The waiting 9 and Enter end the program. The shell's text after it is
     in the terminal's own colours; the painted rows keep theirs.

Every step compares the whole window with what the texts printed so far
must leave on it. The run's files stay in WORKDIR/TERMINAL-SIZE.

Exit status: 0 passed, 1 failed, 77 skipped (a terminal's tool is missing).
"""

import os
import random
import shutil
import sys
import time

import terminals

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import texts  # noqa: E402  (the program's texts and the dialogue's model)

SKIP = 77
IMAGE = 1474560
DELAY_MS = 10  # per pwrite and fdatasync of drive A: a diskette takes about 2 s
STEP_LIMIT = 30  # seconds for any one thing to show
MIN_SAMPLES = 3  # redraws seen during each write, for the write to count as watched
SAMPLE_GAP = 0.02  # seconds between two looks at the window, to leave the machine to the terminal

FINISHED_ROWS = {texts.FINISHED.rstrip(" "), texts.FINISHED + " " + texts.LAST}  # a write's end, as rows show it
# What the shell prints once the program has ended (see script()).
AFTER = "ENDED 0\nAFTER$ "


# What the writer prints on its progress row: each redraw, and its final
# text after track 80.
DRAWN = [texts.writing(track, last) for track in range(1, 81) for last in (False, True)] + [texts.FINISHED]


def intransit(text, before):
    """Whether a row showing `text` is a redraw still arriving over the row
    `before` (on a serial line the bytes come one by one): the row erased,
    by an erase or by blanks, and its first cells already what the writer
    prints there, the rest as it was."""
    width = max(64, len(text), len(before))
    text = text.ljust(width)
    drawn = [line.ljust(width) for line in DRAWN] + [" " * width]
    return any(text[k:] == rest.ljust(width)[k:] and any(line[:k] == text[:k] for line in drawn)
               for rest in (before, "") for k in range(1, width + 1))


class Failed(Exception):
    pass


class Run:
    def __init__(self, kind, size, program, slowdrive, work):
        self.kind = kind
        self.columns, self.height = size
        self.work = work
        self.failures = {}  # each failure once, with the number of samples that showed it
        self.snapshots = 0
        self.transcript = texts.Dialogue(*size)
        self.term = None
        self.makefiles(program, slowdrive)
        if kind == "serial":
            self.term = terminals.Serial(size, self.path("run.sh"), work, program, self.path("d1.img"),
                                         files=[self.path("junk.txt"), self.path("clone.img")])
        else:
            self.term = terminals.TERMINALS[kind](size, self.path("run.sh"), work)

    def path(self, name):
        return os.path.join(self.work, name)

    def makefiles(self, program, slowdrive):
        random.seed(f"{self.kind} {self.columns}x{self.height}")
        self.clone = random.randbytes(IMAGE)
        with open(self.path("clone.img"), "wb") as f:
            f.write(self.clone)
        for n in range(1, 5):
            with open(self.path(f"d{n}.img"), "wb") as f:
                f.write(bytes(IMAGE))
        self.insert(1)
        # Junk in every cell, some of it coloured, the last row without a
        # line feed so that nothing scrolls.
        colours = ["\x1b[41;33m", "", "\x1b[7m", "\x1b[44;37m"]
        lines = []
        for r in range(1, self.height + 1):
            text = (f"junk{r:02d}-" * self.columns)[: self.columns]
            lines.append(colours[r % len(colours)] + text + "\x1b[0m")
        with open(self.path("junk.txt"), "w") as f:
            f.write("\n".join(lines))
        env = {
            "ZANTORIX_DRIVE_A": self.path("drive.img"),
            "LD_PRELOAD": slowdrive,
            "E2E_DRIVE_DELAY_MS": str(DELAY_MS),
            "ASAN_OPTIONS": "verify_asan_link_order=0",
        }
        start = f"cd '{self.work}'\ncat junk.txt\n"
        if self.kind == "serial":
            # In the machine, on ttyS0: drive A is the floppy driver's, slow
            # enough to watch by itself, and the line has no window size.
            env = {"TERM": "vt220", "HOME": "/tmp", "ZANTORIX_DRIVE_A": "/dev/fd0"}
            start = "stty rows 0 cols 0\ncd /guest\ncat junk.txt\n"
            program = "/bin/zantorix"
        exports = "".join(f"export {name}='{value}'\n" for name, value in env.items())
        with open(self.path("run.sh"), "w") as f:
            f.write(f"{start}{exports}'{program}'\n"
                    "printf 'ENDED %d\\nAFTER$ ' $?\nexec sleep 600\n")

    def insert(self, n):
        """Diskette n into drive A: the link drive.img points at dn.img, or
        on the serial line's machine dn.img goes into its drive."""
        if self.kind == "serial":
            if self.term:
                self.term.insert(self.path(f"d{n}.img"))
            return
        link = self.path("drive.img")
        temporary = link + ".new"
        os.symlink(f"d{n}.img", temporary)
        os.replace(temporary, link)

    def fail(self, what, snapshot=None):
        if what in self.failures:
            self.failures[what][1] += 1
        else:
            self.failures[what] = [snapshot, 1]

    def report(self):
        for what, (snapshot, times) in self.failures.items():
            print("FAIL: " + what + (f" (in {times} samples)" if times > 1 else ""))
            if snapshot:
                print(snapshot.framed())

    def snapshot(self):
        self.snapshots += 1
        return self.term.snapshot()

    def waitrows(self, rows, what, onsample=None):
        """Samples the window until it shows exactly `rows`."""
        deadline = time.monotonic() + STEP_LIMIT * getattr(self.term, "patience", 1)
        while True:
            shot = self.snapshot()
            if onsample:
                onsample(shot)
            if shot.rows == rows:
                return shot
            time.sleep(SAMPLE_GAP)
            if time.monotonic() > deadline:
                wrong = [f"row {r + 1}: {shot.rows[r]!r}, not {rows[r]!r}" for r in range(self.height)
                         if shot.rows[r] != rows[r]]
                raise Failed(f"{what}: the window never showed the texts printed\n" + "\n".join(wrong[:8]) +
                             "\n" + shot.framed())

    def step(self, keys, printed, what):
        """Types keys (if any), then waits for the window of all texts printed."""
        if keys:
            self.term.keys(keys)
        self.transcript.add(printed)
        return self.waitrows(self.transcript.rows(), what)

    # ------------------------------------------------------------- colours

    def expectcolours(self, what, rows=None, everycell=True, owncolours=()):
        """Every cell of `rows` (all) black on cyan: every cell the terminal
        tells of, or only those holding a character. The rows in `owncolours`
        hold the shell's text, in the terminal's own colours."""
        if not getattr(self.term, "colour", True):
            return
        shot = self.term.colours()
        wrong = []
        for r in rows if rows is not None else range(self.height):
            for c, cell in enumerate(shot.cells[r]):
                if cell is None:
                    continue
                char, fg, bg = cell
                wanted = ("default", "default") if r in owncolours else ("black", "cyan")
                if r in owncolours and char == " ":
                    continue
                # A cell never written: nothing shows its foreground.
                if (everycell or char != " ") and ((fg or wanted[0]), bg) != wanted:
                    wrong.append(f"row {r + 1} column {c + 1} {char!r}: {fg or '?'} on {bg}, "
                                 f"not {wanted[0]} on {wanted[1]}")
        if wrong:
            self.fail(f"{what}: {len(wrong)} cells in the wrong colours, the first: " + "; ".join(wrong[:3]), shot)

    # --------------------------------------------------------------- steps

    def startup(self):
        self.step("", texts.MENU, "start-up")
        self.expectcolours("start-up")

    def writediskette(self, n, count, diskette, stopkey=None):
        """Diskette `diskette` of `count`, the insert prompt standing; with a
        stop key, typed once a redraw shows track 10 or later."""
        self.insert(diskette)
        label = f"diskette {n} of {count}"
        during = self.transcript.text + texts.RUNNING_LINES + texts.floppy(n, count, "clone.img")
        rows = self.transcript.rows(during)
        progressline = during.count("\n")
        progressrow = progressline - max(0, progressline + 1 - self.height)
        seen = {"samples": 0, "track": 0, "stopped": None, "last": False, "before": "", "unmarked": set()}

        def onsample(shot):
            # The rows of the writer's texts, as a sample may catch them:
            # others are the rest of the dialogue, on the move.
            text = shot.rows[progressrow]
            elsewhere = [r + 1 for r, row in enumerate(shot.rows) if r != progressrow
                         and row.startswith("Writing track") and row not in FINISHED_ROWS]
            if elsewhere:
                self.fail(f"{label}: a redraw on rows {elsewhere}, not on row {progressrow + 1}", shot)
            if not text.startswith("Writing track") or text in FINISHED_ROWS:
                return
            if text not in texts.PROGRESS:
                if not intransit(text, seen["before"]):
                    self.fail(f"{label}: row {progressrow + 1} holds no progress line of the writer", shot)
                return
            seen["before"] = text
            changed = [r + 1 for r in range(self.height) if r != progressrow and shot.rows[r] != rows[r]]
            if changed:
                self.fail(f"{label}: rows {changed} changed during the write", shot)
            track, last = texts.PROGRESS[shot.rows[progressrow]]
            if track < seen["track"]:
                self.fail(f"{label}: track {track} drawn after track {seen['track']}", shot)
            if seen["last"] and not last:
                # A redraw still arriving shows its first cells, and those of
                # a LAST line are a whole line without the mark (a serial line
                # brings them one by one): the mark has gone only when the
                # samples since the last marked one show three tracks so.
                seen["unmarked"].add(track)
                if len(seen["unmarked"]) < 3:
                    return
                self.fail(f"{label}: the LAST mark came and went", shot)
            if last and n < count and seen["stopped"] is None:
                self.fail(f"{label}: the LAST mark came with no stop key", shot)
            seen.update(samples=seen["samples"] + 1, track=track, last=last, unmarked=set())
            if stopkey and seen["stopped"] is None and track >= 10:
                self.term.keys(stopkey)
                seen["stopped"] = track

        last = n == count or stopkey is not None
        self.term.keys(" ")
        self.transcript.add(texts.written(n, count, "clone.img", last))
        self.transcript.add(texts.INSERT if n < count and stopkey is None else texts.MENU + (stopkey or ""))
        self.waitrows(self.transcript.rows(), label, onsample)

        if seen["samples"] < MIN_SAMPLES:
            self.fail(f"{label}: only {seen['samples']} redraws seen during the write")
        if stopkey and seen["stopped"] is not None and not seen["last"]:
            self.fail(f"{label}: the stop key typed at track {seen['stopped']} never showed the LAST mark")
        self.expectcolours(label)
        if self.transcript.rowof(progressline) is not None:
            self.expectcolours(f"{label}, its progress row", rows=[self.transcript.rowof(progressline)])
        with open(self.path(f"d{diskette}.img"), "rb") as f:
            if f.read() != self.clone:
                self.fail(f"{label}: drive A does not hold the clone file")

    def run(self):
        self.startup()
        self.step("2\r", "2\n" + texts.ASK_CLONE, "option 2")
        self.step("clone.img\r", "clone.img\n" + texts.ASK_FLOPPIES, "the clone file's name")
        self.step("3\r", "3\n" + texts.INSERT, "the count")
        for n in (1, 2, 3):
            self.writediskette(n, 3, n)

        self.step("2\r", "2\n" + texts.ASK_CLONE, "option 2 again")
        self.step("clone.img\r", "clone.img\n" + texts.ASK_FLOPPIES, "the clone file's name")
        self.step("2\r", "2\n" + texts.INSERT, "the count")
        self.writediskette(1, 2, 4, stopkey="9")

        self.step("\r", "\n" + AFTER, "the exit")
        shell = [self.transcript.cursorrow() - 1, self.transcript.cursorrow()]
        self.expectcolours("after the exit", rows=range(shell[0]))
        self.expectcolours("the shell after the exit", rows=shell, everycell=False, owncolours=shell)

    def close(self):
        self.term.close()


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    kind, size, program, slowdrive, workroot = argv[1:]
    columns, rows = (int(n) for n in size.split("x"))
    work = os.path.join(os.path.abspath(workroot), f"{kind}-{size}")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    started = time.monotonic()
    try:
        run = Run(kind, (columns, rows), program, slowdrive, work)
    except terminals.Unavailable as missing:
        print(f"SKIP: {missing}")
        return SKIP
    try:
        run.run()
    except Failed as failure:
        run.fail(str(failure))
    finally:
        run.close()
    took = time.monotonic() - started
    result = "failed" if run.failures else "passed"
    print(f"{kind} {size}: {result} in {took:.1f} s, {run.snapshots} snapshots")
    run.report()
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
