#!/usr/bin/env python3
"""Zantorix against dd, side by side in one run.

Each job is timed from the key that starts it to its result message, with
the program driven in a pseudo-terminal of 80 x 25 that answers its cursor
queries, so neither typing nor start-up is in the figure. dd does the same
transfer with the same flush rule, and the two take turns: in pair i the
program goes first when i is even, dd when it is odd, so a drift of the
machine falls on both alike.

Drives: an image file, and a loop block device over such a file (as root,
where losetup has one to give). A real diskette is never in the page cache
when it is put in the drive, and the floppy driver drops what it had at a
media change, so the loop device's buffers are dropped (BLKFLSBUF) before
every run of either side; the backing file stays cached for both.

Run it through bench/run, which builds the program first.
"""

import argparse
import fcntl
import os
import platform
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

SECTOR = 512
TRACK = 18432
TRACKS = 80
IMAGE = TRACK * TRACKS
DSR = b"\x1b[6n"
CURSOR_REPORT = b"\x1b[10;1R"
BLKFLSBUF = 0x1261
WAIT = 60.0  # seconds; no job on a cached image comes near it

# Targets, each against the measured figure.
TIME_RATIO = 1.05
RESCUE_RATIO = 1.01
TERMINAL_BYTES = 6 * 1024
PEAK_RSS_KB = 4 * 1024
MENU_SECONDS = 0.005


class Session:
    """A program in a pseudo-terminal. Every DSR it sends is answered at
    once, and everything it prints is kept, with the time it was read."""

    def __init__(self, argv, env, cwd):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        # subprocess spawns with vfork: a fork of this interpreter would cost
        # more than the program's whole start.
        self.begun = time.perf_counter()
        self.child = subprocess.Popen(argv, env=env, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                      start_new_session=True)
        os.close(slave)
        self.pid, self.fd = self.child.pid, master
        self.output = bytearray()
        self.arrivals = []  # (length of the output, CLOCK_MONOTONIC ns) after each read
        self.answered = 0  # output before this offset has had its DSRs answered
        self.ended = False

    def peakrss(self):
        """VmHWM of the running program, KB: its own peak, whatever the
        process was before it became the program."""
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError(f"no VmHWM for {self.pid}")

    def pump(self, deadline):
        """Reads what the program printed, waiting until `deadline` at most.
        False when nothing came."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.perf_counter()))
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # EIO: the program has closed its side
            chunk = b""
        if not chunk:
            self.ended = True
            return False
        self.readat = time.perf_counter()
        self.output += chunk
        self.arrivals.append((len(self.output), time.clock_gettime_ns(time.CLOCK_MONOTONIC)))
        while (at := self.output.find(DSR, self.answered)) >= 0:
            os.write(self.fd, CURSOR_REPORT)
            self.answered = at + len(DSR)
        self.answered = max(self.answered, len(self.output) - len(DSR) + 1)
        return True

    def expect(self, text, start=0, timeout=WAIT):
        """Waits for `text` at or after offset `start` of the output. Returns
        the time its last byte was read and the offset just past it."""
        needle = text.encode()
        deadline = time.perf_counter() + timeout
        searched = start
        while True:
            at = self.output.find(needle, searched)
            if at >= 0:
                return self.readat, at + len(needle)
            searched = max(start, len(self.output) - len(needle) + 1)
            if not self.pump(deadline) and (self.ended or time.perf_counter() >= deadline):
                tail = bytes(self.output[-400:]).decode(errors="replace")
                raise RuntimeError(f"no {text!r} from {self.pid}; last output: {tail!r}")

    def send(self, keys):
        """Types `keys`; returns the time just before they were sent."""
        now = time.perf_counter()
        os.write(self.fd, keys.encode())
        return now

    def finish(self, timeout=WAIT):
        deadline = time.perf_counter() + timeout
        while not self.ended and time.perf_counter() < deadline:
            self.pump(deadline)
        if not self.ended:
            os.kill(self.pid, 9)
        code = self.child.wait()
        os.close(self.fd)
        return code


def lineend(session, offset):
    """The offset just past the line feed that ends the line at `offset`."""
    _, end = session.expect("\n", offset)
    return end


class Bench:
    def __init__(self, program, work, env):
        self.program = program
        self.work = work
        self.env = env
        self.rss = {}  # kind of run: peak resident set of the program, KB

    def keeprss(self, kind, session):
        self.rss[kind] = max(self.rss.get(kind, 0), session.peakrss())

    # --- the program's jobs -------------------------------------------------

    def programwrite(self, drive, clone, wrapper=(), program=None, extraenv=None):
        """zantorix CLONE 1 onto `drive`: seconds, bytes to the terminal. The
        session and the offset of its key stay in `session` and `keyat`."""
        env = dict(self.env, ZANTORIX_DRIVE_A=drive, **(extraenv or {}))
        s = Session([*wrapper, program or self.program, os.path.relpath(clone, self.work), "1"], env, self.work)
        _, mark = s.expect("press any key...")
        self.session, self.keyat = s, mark
        begun = s.send(" ")
        done, at = s.expect("Floppy disk made OK", mark)
        end = lineend(s, at)
        code = s.finish()
        if code != 0:
            raise RuntimeError(f"zantorix wrote with exit status {code}")
        return done - begun, end - mark

    def programcapture(self, drive, clone, wrapper=(), program=None, extraenv=None, result="was made OK!"):
        """Menu option 1 from `drive` into the new file `clone`, timed to
        `result`."""
        env = dict(self.env, ZANTORIX_DRIVE_A=drive, **(extraenv or {}))
        s = Session([*wrapper, program or self.program], env, self.work)
        _, at = s.expect("Select > ")
        s.send("1\r")
        _, at = s.expect("Name for the clone file? > ", at)
        s.send(os.path.relpath(clone, self.work) + "\r")
        _, mark = s.expect("press any key...", at)
        self.session, self.keyat = s, mark
        begun = s.send(" ")
        done, at = s.expect(result, mark)
        end = lineend(s, at)
        s.expect("Select > ", end)
        if not wrapper and not program and not extraenv:  # else the tracer, another build, or the shim
            self.keeprss("capture", s)
        s.send("9\r")
        code = s.finish()
        if code != (0 if result == "was made OK!" else 1):
            raise RuntimeError(f"zantorix captured with exit status {code}")
        return done - begun, end - mark

    def menuwrite(self, drive, clone):
        """Menu option 2, one diskette: the writer's peak memory, read while
        the program waits at the menu again (the command line's writer ends
        the process at its result)."""
        env = dict(self.env, ZANTORIX_DRIVE_A=drive)
        s = Session([self.program], env, self.work)
        _, at = s.expect("Select > ")
        s.send("2\r")
        _, at = s.expect("clone file to use? > ", at)
        s.send(os.path.relpath(clone, self.work) + "\r")
        _, at = s.expect("How many floppies do you want to make? > ", at)
        s.send("1\r")
        _, at = s.expect("press any key...", at)
        s.send(" ")
        _, at = s.expect("Floppy disk made OK", at)
        s.expect("Select > ", at)
        self.keeprss("write", s)
        s.send("9\r")
        s.finish()

    def startmenu(self, argv, kind=None):
        """Seconds from the fork to "Select > " on the screen."""
        s = Session(argv, self.env, self.work)
        shown, _ = s.expect("Select > ")
        if kind:
            self.keeprss(kind, s)
        s.send("9\r")
        s.finish()
        return shown - s.begun

    # --- dd -----------------------------------------------------------------

    @staticmethod
    def ddwrite(drive, clone, wrapper=(), oflag="dsync"):
        return timed([*wrapper, "dd", f"if={clone}", f"of={drive}", f"bs={TRACK}", f"oflag={oflag}",
                      "conv=notrunc", "status=none"])

    @staticmethod
    def ddcapture(drive, clone, wrapper=(), iflag=None):
        return timed([*wrapper, "dd", f"if={drive}", f"of={clone}", f"bs={TRACK}", "conv=fsync",
                      *([f"iflag={iflag}"] if iflag else []), "status=none"])


def timed(argv):
    begun = time.perf_counter()
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL)
    return time.perf_counter() - begun


def dropbuffers(drive):
    """A block device forgets what it cached, as a drive does at a media
    change; a regular file keeps its cache."""
    fd = os.open(drive, os.O_RDONLY)
    try:
        if os.path.realpath(drive).startswith("/dev/"):
            fcntl.ioctl(fd, BLKFLSBUF, 0)
    finally:
        os.close(fd)


def same(a, b, length=IMAGE):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read(length) == fb.read(length)


# --- system calls ---------------------------------------------------------------

TRACED = "trace=pread64,pwrite64,read,write,fdatasync,fsync,openat,close"
CALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)")


def countcalls(log, drive):
    """Calls on the drive in an strace -f -y log: opens of its path; reads
    and writes of a descriptor that names it, by size (a cylinder, or the
    one-sector probes of the media check); flushes; closes."""
    counts = dict.fromkeys(("opens", "cylinders", "probes", "other transfers", "flushes", "closes",
                            "terminal writes"), 0)
    fdname = f"<{drive}>"
    with open(log) as f:
        for line in f:
            m = CALL.match(line)
            if not m:
                continue
            name, args, result = m.groups()
            first = args.split(",", 1)[0]
            if name == "openat":
                counts["opens"] += f'"{drive}"' in args
            elif first.endswith(fdname):
                if name in ("pread64", "pwrite64", "read", "write"):
                    size = int(result)
                    kind = "cylinders" if size == TRACK else "probes" if size == SECTOR else "other transfers"
                    counts[kind] += 1
                elif name in ("fdatasync", "fsync"):
                    counts["flushes"] += 1
                elif name == "close":
                    counts["closes"] += 1
            elif name == "write" and "</dev/pts/" in first:
                counts["terminal writes"] += 1
    return counts


# --- the runs --------------------------------------------------------------------

def putondrive(drive, data):
    """`data` on the drive, on the medium, with no cache left over."""
    flags = os.O_WRONLY | (0 if os.path.exists(drive) else os.O_CREAT)
    fd = os.open(drive, flags, 0o644)
    try:
        os.pwrite(fd, data, 0)
        os.fsync(fd)
    finally:
        os.close(fd)
    dropbuffers(drive)


def isdevice(drive):
    return drive.startswith("/dev/")


def timepairs(bench, job, label, drive, clone, capture, content, pairs, note, baseline=None):
    """`pairs` alternating runs of the program and dd, plus on a block
    device a run of dd with O_DIRECT as a like-for-like reference, and with
    a baseline a run of that other build, in each place of the pair in turn.
    Every result is checked against the clone file."""
    times = {"zantorix": [], "dd": [], "baseline": [], "dd direct": []}
    terminal = []
    if job == "capture":
        putondrive(drive, content)
    for i in range(pairs):
        sides = ["zantorix", "dd"] if i % 2 == 0 else ["dd", "zantorix"]
        if baseline:
            sides.insert(i % 3, "baseline")
        if isdevice(drive):
            sides.append("dd direct")
        for side in sides:
            if job == "write":
                putondrive(drive, bytes(IMAGE))  # every run changes every byte
                if side == "zantorix":
                    seconds, out = bench.programwrite(drive, clone)
                    terminal.append(out)
                elif side == "baseline":
                    seconds, _ = bench.programwrite(drive, clone, program=baseline)
                else:
                    seconds = bench.ddwrite(drive, clone, oflag="direct,dsync" if side == "dd direct" else "dsync")
                dropbuffers(drive)
                if not same(drive, clone):
                    raise RuntimeError(f"{side} wrote a wrong diskette on the {label}")
            else:
                if os.path.exists(capture):
                    os.unlink(capture)
                dropbuffers(drive)
                if side == "zantorix":
                    seconds, out = bench.programcapture(drive, capture)
                    terminal.append(out)
                elif side == "baseline":
                    seconds, _ = bench.programcapture(drive, capture, program=baseline)
                else:
                    seconds = bench.ddcapture(drive, capture, iflag="direct" if side == "dd direct" else None)
                if os.path.getsize(capture) != IMAGE or not same(capture, clone):
                    raise RuntimeError(f"{side} captured a wrong clone file on the {label}")
            times[side].append(seconds)
        note(f"{label} {job} {i + 1}/{pairs}: " +
             ", ".join(f"{side} {ms(t[-1])}" for side, t in times.items() if t))
    return times, max(terminal)


def tracecalls(bench, job, drive, clone, capture, work, baseline=None):
    """One traced run of the program and one of dd (and one of the baseline):
    their calls on the drive."""
    counts = []
    for side in ("zantorix", "dd", *(["baseline"] if baseline else [])):
        log = os.path.join(work, f"strace-{side}.log")
        wrapper = ("strace", "-f", "-y", "-qq", "-o", log, "-e", TRACED, "--")
        dropbuffers(drive)
        if job == "capture" and os.path.exists(capture):
            os.unlink(capture)
        run = {("write", "zantorix"): bench.programwrite, ("write", "dd"): bench.ddwrite,
               ("capture", "zantorix"): bench.programcapture, ("capture", "dd"): bench.ddcapture,
               ("write", "baseline"): lambda *a: bench.programwrite(*a, program=baseline),
               ("capture", "baseline"): lambda *a: bench.programcapture(*a, program=baseline)}[job, side]
        run(drive, capture if job == "capture" else clone, wrapper)
        counts.append(countcalls(log, drive))
    return counts


def timeverify(program, work, env, drive, clone, pairs, note):
    """`pairs` alternating writes of one diskette onto `drive` with the
    writer's verify (ZANTORIX_VERIFY) off and on, in each order in turn,
    each checked against the clone file: the seconds of each side."""
    sides = {"off": Bench(program, work, dict(env, ZANTORIX_VERIFY="")),
             "on": Bench(program, work, dict(env, ZANTORIX_VERIFY="1"))}
    times = {"off": [], "on": []}
    for i in range(pairs):
        for side in (["off", "on"] if i % 2 == 0 else ["on", "off"]):
            putondrive(drive, bytes(IMAGE))
            seconds, _ = sides[side].programwrite(drive, clone)
            dropbuffers(drive)
            if not same(drive, clone):
                raise RuntimeError(f"verify {side} wrote a wrong diskette")
            times[side].append(seconds)
        note(f"verify {i + 1}/{pairs}: " + ", ".join(f"{side} {ms(t[-1])}" for side, t in times.items()))
    return times


def timerescue(program, work, env, drive, clone, capture, content, pairs, note):
    """`pairs` alternating captures of a clean diskette from `drive` with the
    rescue (ZANTORIX_RESCUE) off and on, in each order in turn, each checked
    against the clone file: the seconds of each side."""
    sides = {"off": Bench(program, work, dict(env, ZANTORIX_RESCUE="")),
             "on": Bench(program, work, dict(env, ZANTORIX_RESCUE="1"))}
    times = {"off": [], "on": []}
    putondrive(drive, content)
    for i in range(pairs):
        for side in (["off", "on"] if i % 2 == 0 else ["on", "off"]):
            if os.path.exists(capture):
                os.unlink(capture)
            dropbuffers(drive)
            seconds, _ = sides[side].programcapture(drive, capture)
            if os.path.getsize(capture) != IMAGE or not same(capture, clone):
                raise RuntimeError(f"rescue {side} captured a wrong clone file")
            times[side].append(seconds)
        note(f"rescue {i + 1}/{pairs}: " + ", ".join(f"{side} {ms(t[-1])}" for side, t in times.items()))
    return times


# --- a drive as slow as a floppy -------------------------------------------------

SLOW_CYLINDER = 0.2  # seconds: a drive at 300 rpm, one revolution a side


def slowrun(bench, job, drive, clone, capture, content, shim, work, program=None):
    """One diskette on a drive made as slow as a floppy by the shim, which
    holds each read of drive A, or each write and then its flush, until a
    cylinder's time has passed, and logs when the program called each
    transfer and when its data began to move. For each track: how long after
    the call its line was read from the terminal, and how long before the
    data began to move (negative: after). Also the terminal reads it took."""
    log = os.path.join(work, "slowdrive-times.log")
    if os.path.exists(log):
        os.unlink(log)
    delay = SLOW_CYLINDER / 2 if job == "write" else SLOW_CYLINDER
    extra = {"LD_PRELOAD": shim, "E2E_DRIVE_DELAY_MS": str(round(delay * 1000)), "E2E_DRIVE_TIMES": log}
    if job == "write":
        putondrive(drive, bytes(IMAGE))
        bench.programwrite(drive, clone, program=program, extraenv=extra)
        if not same(drive, clone):
            raise RuntimeError("a wrong diskette was written on the slow drive")
        kind, verb, probes = "w", "Writing", 0
    else:
        putondrive(drive, content)
        if os.path.exists(capture):
            os.unlink(capture)
        bench.programcapture(drive, capture, program=program, extraenv=extra)
        if not same(capture, clone):
            raise RuntimeError("a wrong clone file was captured from the slow drive")
        kind, verb, probes = "r", "Reading", 1  # the media check reads one sector first
    with open(log) as f:
        transfers = [tuple(int(t) for t in line.split()[1:]) for line in f if line.split()[0] == kind][probes:]
    if len(transfers) != TRACKS:
        raise RuntimeError(f"{len(transfers)} transfers of tracks on the slow drive, not {TRACKS}")
    s, at = bench.session, bench.keyat
    rows = []
    for track, (called, begun, _) in enumerate(transfers, 1):
        text = f"{verb} track {track} of 80".encode()
        found = s.output.find(text, at)
        if found < 0:
            raise RuntimeError(f"no {text!r} on the terminal")
        at = found + len(text)
        arrived = next(t for length, t in s.arrivals if length >= at)
        rows.append(((arrived - called) / 1e9, (begun - arrived) / 1e9))
    return rows


# The writer's verify on the slow drive: how it is set, a track of the drive
# that the shim makes weak (E2E_DRIVE_WEAK, "" for none), and the transfers of
# half a cylinder's time the drive makes for it, the media check's read included.
SLOW_VERIFY = (("off", "", "", TRACKS * 2 + 1),
               ("on", "1", "", TRACKS * 3 + 1),
               ("on, track 41 mended", "1", "41:1", TRACKS * 3 + 3 + 1))
MENDED_NOTE = "NOTE:tracks written more than once: 41 (2 writes)"


def slowverify(bench, drive, clone, shim):
    """One diskette written onto the slow drive with the writer's verify
    off, on, and on with track 41 weak for its first write (the shim leaves
    other bytes in one of its sectors), each checked against the clone file:
    the seconds of each. Every write, its flush and a read-back each take
    half a cylinder's time here; a mended track takes one write, flush and
    read-back more."""
    delay = str(round(SLOW_CYLINDER / 2 * 1000))
    times = {}
    for side, value, weak, _ in SLOW_VERIFY:
        putondrive(drive, bytes(IMAGE))
        extra = {"LD_PRELOAD": shim, "E2E_DRIVE_DELAY_MS": delay, "ZANTORIX_VERIFY": value,
                 "E2E_DRIVE_WEAK": weak}
        times[side], _ = bench.programwrite(drive, clone, extraenv=extra)
        if not same(drive, clone):
            raise RuntimeError(f"verify {side} wrote a wrong diskette on the slow drive")
        noted = MENDED_NOTE.encode() in bench.session.output
        if noted != bool(weak):
            raise RuntimeError(f"verify {side}: the note of the mended track is "
                               + ("missing" if weak else "there"))
    return times


# A rescue on the slow drive: what the shim fails (E2E_DRIVE_BADREAD, "" for
# nothing) and the reads of drive A that the capture makes for it: the media
# check's first (its second, past the image, is refused by its size before it
# reaches the drive) and those of the tracks. One sector of track 41 that never reads: its
# track read three times with a seek before each new try, then its 36
# sectors one by one, the bad one three times with a seek between.
SLOW_RESCUE = (("clean diskette", "", 1 + TRACKS),
               ("one bad sector on track 41", "1460", 1 + TRACKS + 2 + 2 + 36 + 2 + 2))


def slowrescue(bench, drive, clone, capture, content, shim):
    """A rescue capture from the slow drive, of a clean diskette and of one
    whose sector 1460 never reads, each read of drive A held a cylinder's
    time: the seconds of each, checked against the diskette (zeros in the
    bad sector's place) and its map."""
    delay = str(round(SLOW_CYLINDER * 1000))
    times = {}
    putondrive(drive, content)
    for side, bad, _ in SLOW_RESCUE:
        for leftover in (capture, capture + ".map"):
            if os.path.exists(leftover):
                os.unlink(leftover)
        extra = {"LD_PRELOAD": shim, "E2E_DRIVE_DELAY_MS": delay, "ZANTORIX_RESCUE": "1", "E2E_DRIVE_BADREAD": bad}
        times[side], _ = bench.programcapture(drive, capture, extraenv=extra,
                                              result="could not be read" if bad else "was made OK!")
        want = bytearray(content)
        if bad:
            want[int(bad) * SECTOR:(int(bad) + 1) * SECTOR] = bytes(SECTOR)
        with open(capture, "rb") as f:
            if f.read() != want:
                raise RuntimeError(f"rescue of a {side}: a wrong clone file")
        if os.path.exists(capture + ".map") != bool(bad):
            raise RuntimeError(f"rescue of a {side}: a map " + ("missing" if bad else "made"))
    return times


# --- the report ------------------------------------------------------------------

def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def fine(seconds):
    return f"{seconds * 1000:.2f} ms"


def verdict(ok):
    return "met" if ok else "MISSED"


def machine(work):
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", work], capture_output=True,
                        text=True).stdout.strip() or "an unknown file system"
    return f"{os.cpu_count()} CPUs (nproc), {model}, Linux {platform.release()}; images on {fs}"


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def attachloop(backing):
    """A loop device over `backing`, or None and the reason."""
    if os.geteuid() != 0:
        return None, "not root"
    if not shutil.which("losetup"):
        return None, "no losetup"
    r = subprocess.run(["losetup", "-f", "--show", backing], capture_output=True, text=True)
    if r.returncode != 0 or not r.stdout.strip():
        return None, f"losetup -f --show: {r.stderr.strip() or 'no loop device'}"
    return r.stdout.strip(), ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", required=True, help="the zantorix binary")
    ap.add_argument("--pairs", type=int, default=9, help="alternating pairs per job and drive (at least 7)")
    ap.add_argument("--menu-runs", type=int, default=21, help="starts timed to the menu prompt")
    ap.add_argument("--dir", default=None, help="where the images go (default: a new directory in TMPDIR)")
    ap.add_argument("--out", default=None, help="also write the report to this file")
    ap.add_argument("--no-loop", action="store_true", help="image files only")
    ap.add_argument("--baseline", default=None,
                    help="another zantorix binary (an older build) timed in the same pairs")
    ap.add_argument("--slow-drive", default=None,
                    help="tests/common/driveshim.cpp built as a library: the case of a drive as slow as a floppy")
    args = ap.parse_args()
    if args.pairs < 7:
        ap.error("--pairs must be at least 7")
    program = os.path.abspath(args.program)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    slowshim = os.path.abspath(args.slow_drive) if args.slow_drive else None
    work = tempfile.mkdtemp(prefix="zantorix-bench-", dir=args.dir)
    env = {k: v for k, v in os.environ.items() if k != "ZANTORIX_DRIVE_A"}
    env["TERM"] = "xterm"
    bench = Bench(program, work, env)
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    def note(text):
        print(text, file=sys.stderr, flush=True)

    content = os.urandom(IMAGE)  # a diskette whose every byte counts
    clone = os.path.join(work, "clone.img")
    capture = os.path.join(work, "capture.img")
    with open(clone, "wb") as f:
        f.write(content)
    drives = [("image file", os.path.join(work, "drive.img"))]
    loopdev = None
    skipped = []
    if args.no_loop:
        skipped.append("loop device skipped: --no-loop")
    else:
        backing = os.path.join(work, "loop-backing.img")
        putondrive(backing, bytes(IMAGE))
        loopdev, why = attachloop(backing)
        if loopdev:
            drives.append((f"loop device {loopdev}", loopdev))
        else:
            skipped.append(f"loop device skipped: {why}")
    if not slowshim:
        skipped.append("slow drive skipped: no --slow-drive")
    for s in skipped:
        note(s)

    try:
        say("## Zantorix against dd")
        say()
        say(f"- Machine: {machine(work)}; load average at the start {loadavg()}")
        given = sys.argv[1:]
        for flag in ("--program", "--slow-drive"):  # bench/run's own
            if flag in given:
                at = given.index(flag)
                del given[at:at + 2]
        say(f"- Command: `bench/run{''.join(' ' + a for a in given)}`")
        say(f"- {args.pairs} alternating pairs per job and drive; figures are medians. zantorix is "
            "timed from the key that starts the job to its result message, dd over its whole run.")
        if baseline:
            say(f"- Baseline: {baseline}, timed in the same pairs, in each place of the pair in turn")
        for s in skipped:
            say(f"- {s}")
        say()

        results = []
        for label, drive in drives:
            if not isdevice(drive):
                putondrive(drive, bytes(IMAGE))
            for job in ("write", "capture"):
                times, out = timepairs(bench, job, label, drive, clone, capture, content, args.pairs, note,
                                       baseline)
                results.append((label, job, times, out))
        ddstart = statistics.median(timed(["dd", "if=/dev/zero", "of=/dev/null", "count=0", "status=none"])
                                    for _ in range(args.pairs))

        say("### Time per diskette")
        say()
        extra = " baseline | baseline / dd |" if baseline else ""
        say("| Drive | Job | zantorix | dd | Ratio | Target | | Ratio to dd less its start | "
            "dd with O_DIRECT (reference) |" + extra)
        say("|---|---|---|---|---|---|---|---|---|" + ("---|---|" if baseline else ""))
        for label, job, times, _ in results:
            z, d = statistics.median(times["zantorix"]), statistics.median(times["dd"])
            ref = ms(statistics.median(times["dd direct"])) if times["dd direct"] else ""
            extra = ""
            if baseline:
                b = statistics.median(times["baseline"])
                extra = f" {ms(b)} | {b / d:.2f} |"
            say(f"| {label} | {job} | {ms(z)} | {ms(d)} | {z / d:.2f} | ≤ {TIME_RATIO:.2f} | "
                f"{verdict(z / d <= TIME_RATIO)} | {z / (d - ddstart):.2f} | {ref} |" + extra)
        say()
        say(f"dd: write `dd if=CLONE of=DRIVE bs=18432 oflag=dsync conv=notrunc`, capture "
            f"`dd if=DRIVE of=CLONE bs=18432 conv=fsync`; its figure includes its own start, "
            f"{ms(ddstart)} for `dd count=0`. The reference adds `oflag=direct` or `iflag=direct` "
            f"on a block device, where zantorix uses O_DIRECT. Before every run a loop device's "
            f"buffers are dropped (BLKFLSBUF), as a media change drops a drive's.")
        say()

        label, drive = drives[0]
        putondrive(drive, bytes(IMAGE))
        verify = timeverify(program, work, env, drive, clone, args.pairs, note)
        off, on = statistics.median(verify["off"]), statistics.median(verify["on"])
        say(f"### Verify: a diskette written with ZANTORIX_VERIFY off and on, {label}")
        say()
        say("| Verify | Time per diskette | Ratio to off |")
        say("|---|---|---|")
        say(f"| off | {ms(off)} | 1.00 |")
        say(f"| on | {ms(on)} | {on / off:.2f} |")
        say()
        say("With verify on, each track written is read back (36 sectors) and compared. These are "
            "the program's own cost; on a real drive the read-back adds about two revolutions "
            "(0.4 s) a cylinder, so a diskette of 45 to 50 s takes 85 to 100 s.")
        say()
        rescue = timerescue(program, work, env, drive, clone, capture, content, args.pairs, note)
        off, on = statistics.median(rescue["off"]), statistics.median(rescue["on"])
        say(f"### Rescue: a clean diskette captured with ZANTORIX_RESCUE off and on, {label}")
        say()
        say("| Rescue | Time per diskette | Ratio to off | Target | |")
        say("|---|---|---|---|---|")
        say(f"| off | {ms(off)} | 1.00 | | |")
        say(f"| on | {ms(on)} | {on / off:.3f} | ≤ {RESCUE_RATIO:.2f} | {verdict(on / off <= RESCUE_RATIO)} |")
        say()
        say("With the rescue on, a track that reads at once is read and written as without it; the "
            "map of the diskette on the screen after the capture is three rows more.")
        say()
        if slowshim:
            label, drive = drives[0]
            say(f"### A drive as slow as a floppy: {SLOW_CYLINDER} s a cylinder, {label}")
            say()
            say("| Build | Job | Tracks whose line reached the terminal before the transfer began | Target | | "
                "Least lead of a line over its transfer | Line read after the transfer was called: median, most |")
            say("|---|---|---|---|---|---|---|")
            for name, build in [("zantorix", None)] + ([("baseline", baseline)] if baseline else []):
                for job in ("write", "capture"):
                    rows = slowrun(bench, job, drive, clone, capture, content, slowshim, work, build)
                    ahead = sum(1 for _, lead in rows if lead > 0)
                    lags = sorted(lag for lag, _ in rows)
                    say(f"| {name} | {job} | {ahead} | {TRACKS} | {verdict(ahead == TRACKS)} | "
                        f"{fine(min(lead for _, lead in rows))} | {fine(statistics.median(lags))}, {fine(lags[-1])} |")
            say()
            say(f"The drive shim (tests/common/driveshim.cpp, preloaded) holds each read of drive A for "
                f"{SLOW_CYLINDER} s, or each write and then its flush for half that each, as a drive seeks "
                f"and waits for its sector, and logs the CLOCK_MONOTONIC times at which the program called "
                f"each transfer and at which its data began to move. A track's line counts when this "
                f"harness, reading the terminal, had it before its transfer's data began to move; how "
                f"soon after the call it came shows that it was written out before the call, not at the "
                f"next one, {SLOW_CYLINDER} s later.")
            say()
            slow = slowverify(bench, drive, clone, slowshim)
            half = SLOW_CYLINDER / 2
            say("| Verify on the slow drive | Time per diskette | The drive's own time | The program's part |")
            say("|---|---|---|---|")
            for side, _, _, calls in SLOW_VERIFY:
                own = calls * half
                say(f"| {side} | {slow[side]:.2f} s | {own:.2f} s | {ms(slow[side] - own)} |")
            say()
            mended = slow["on, track 41 mended"] - slow["on"]
            say(f"With verify on, each track's write and flush ({half} s each here) is followed by its "
                f"read-back ({half} s): the program adds nothing of its own to what the drive takes. "
                f"A track whose first write reads back different (the shim's E2E_DRIVE_WEAK) is "
                f"written and read back once more: the mended track cost {mended:.2f} s, against "
                f"{3 * half:.2f} s of the drive's, and the diskette is made OK with the line "
                f"\"{MENDED_NOTE}\".")
            say()

        if slowshim:
            slow = slowrescue(bench, drive, clone, capture, content, slowshim)
            say("| Rescue on the slow drive | Time per diskette | Reads of drive A | The drive's own time | "
                "The program's part |")
            say("|---|---|---|---|---|")
            for side, _, reads in SLOW_RESCUE:
                own = reads * SLOW_CYLINDER
                say(f"| {side} | {slow[side]:.2f} s | {reads} | {own:.2f} s | {ms(slow[side] - own)} |")
            say()
            bad = slow[SLOW_RESCUE[1][0]] - slow[SLOW_RESCUE[0][0]]
            say(f"Each read of drive A, a track or one sector, is held {SLOW_CYLINDER} s. The bad sector "
                f"cost {bad:.2f} s: its track's three reads, the two seeks between them, its 36 sectors "
                f"one by one and the bad one's two more reads with their seeks. On floppy.ko a read "
                f"that fails takes far longer than one that works: the driver tries it four times, "
                f"recalibrating the drive (a seek to cylinder 0 and back) after each error and "
                f"resetting the controller after the third, 2 to 3 s in all, so each of the six "
                f"failing reads of a bad sector costs that, some 15 to 20 s for the sector.")
            say()

        if shutil.which("strace"):
            say("### System calls on the drive per diskette (strace -f -y, one run each)")
            say()
            extra = " Terminal writes, baseline |" if baseline else ""
            say("| Drive | Job | Cylinder transfers | Target | | Probes | Flushes | Opens | Closes | "
                "Terminal writes | dd: transfers, flushes, opens |" + extra)
            say("|---|---|---|---|---|---|---|---|---|---|---|" + ("---|" if baseline else ""))
            for label, drive in drives:
                for job in ("write", "capture"):
                    c, d, *b = tracecalls(bench, job, drive, clone, capture, work, baseline)
                    ok = c["cylinders"] == TRACKS and c["other transfers"] == 0
                    ddio = d["cylinders"] + d["probes"] + d["other transfers"]
                    say(f"| {label} | {job} | {c['cylinders']} | {TRACKS} | {verdict(ok)} | {c['probes']} | "
                        f"{c['flushes']} | {c['opens']} | {c['closes']} | {c['terminal writes']} | "
                        f"{ddio}, {d['flushes']}, {d['opens']} |" + (f" {b[0]['terminal writes']} |" if b else ""))
            say()
            say("Cylinder transfers are reads or writes of 18,432 bytes on the drive; probes are the "
                "media check's reads of one sector (the one past the image is refused by its size, "
                "before any read). dd's flushes are in its O_DSYNC writes or its final fsync of the "
                "clone file, which is not on the drive.")
            say()
        else:
            say("strace not found: system calls not counted (apt-get install strace).")
            say()

        for label, drive in drives:
            bench.menuwrite(drive, clone)
        menu = [bench.startmenu([program], "menu") for _ in range(args.menu_runs)]
        base = [bench.startmenu(["printf", "Select > "]) for _ in range(args.menu_runs)]

        say("### Terminal output, memory, start-up")
        say()
        say("| Figure | Measured | Target | |")
        say("|---|---|---|---|")
        for label, job, _, out in results:
            say(f"| Bytes to the terminal per diskette, {job}, {label} | {out} | ≤ {TERMINAL_BYTES} | "
                f"{verdict(out <= TERMINAL_BYTES)} |")
        peak = max(bench.rss.values())
        kinds = ", ".join(f"{k} {v} KB" for k, v in sorted(bench.rss.items()))
        say(f"| Peak resident memory ({kinds}) | {peak} KB | ≤ {PEAK_RSS_KB} KB | "
            f"{verdict(peak <= PEAK_RSS_KB)} |")
        mm = statistics.median(menu)
        say(f"| Start to the menu prompt, median of {len(menu)} | {ms(mm)} | ≤ {ms(MENU_SECONDS)} | "
            f"{verdict(mm <= MENU_SECONDS)} |")
        say(f"| The same for printf(1) printing \"Select > \" (the harness's own share) | "
            f"{ms(statistics.median(base))} | | |")
        say()
        say(f"Load average at the end: {loadavg()}.")
        say()
        say("Bytes to the terminal run from the key that starts the job to the end of its result "
            "line, escape sequences included (clone file names: clone.img, capture.img). Peak "
            "resident memory is the program's VmHWM (/proc/PID/status), read at the menu prompt "
            "after a job: capture in the timed runs, write in one run of menu option 2 per drive. "
            "Start to the menu runs from the spawn (vfork and exec) to \"Select > \" read from the "
            "terminal.")
    finally:
        if loopdev:
            subprocess.run(["losetup", "-d", loopdev], check=False)
        shutil.rmtree(work, ignore_errors=True)

    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
