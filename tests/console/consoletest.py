#!/usr/bin/env python3
"""Runs zantorix on the real Linux console, tty1, in a QEMU machine under TCG.

    consoletest.py prepare WORKDIR ZANTORIX SCREENPROBE SLOWDRIVE
    consoletest.py run WORKDIR MODE          one machine in one console mode
    consoletest.py list                      the modes, one a line (CTest's list)
    consoletest.py pictures WORKDIR MODE DIR NAME...
                                             the run's pictures NAME (menu, finished,
                                             written, exit) as PNG files into DIR

The machine boots the host's compressed Debian kernel (bzImage: a plain
vmlinux started through PVH leaves the VT on a dummy console, whose picture
never changes) on QEMU's standard VGA, in the console mode that the kernel's
vga= option asks for. The guest (guest/console.sh) paints tty1 with junk,
starts a shell on it and runs the program from there; the host types every key
on the machine's keyboard through the monitor's sendkey. What the console
shows is read twice over: /dev/vcsa1 (each cell's character and attribute,
exact, and every distinct screen while the program runs) and the monitor's
screendump (the picture that the video card puts out). Every check is made
here, after the machine has ended.

Each run leaves its screens, pictures (PPM), frames, the kernel's console and
QEMU's messages in WORKDIR/runs/MODE.

Exit status: 0 passed, 1 failed, 77 skipped (no QEMU, kernel or busybox).
"""

import collections
import functools
import gzip
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vm"))
import vmtest  # noqa: E402  (the machine, the initramfs and the control port)

sys.path.insert(0, os.path.join(HERE, "..", "common"))
import texts  # noqa: E402  (the program's texts and the dialogue's model)

SKIP = vmtest.SKIP
BLACK_ON_CYAN = 0x30
DEFAULT_COLOURS = 0x07  # the console's own: grey on black
IMAGE = vmtest.IMAGE

# A console mode: kernel option, size in cells, the picture's cell in
# pixels, drive A, and how many ms each transfer on drive A is slowed. The
# image drive in the guest's memory is slowed so that the recorder sees the
# redraws; floppy.ko's drive is slow enough by itself.
Mode = collections.namedtuple("Mode", "option columns rows cell drive delay")
MODES = {
    "vga25": Mode("", 80, 25, (9, 16), "fd0", 0),
    "fb48": Mode("vga=0x318", 128, 48, (8, 16), "image", 20),
    "vga50": Mode("vga=0x0f01", 80, 50, (9, 8), "image", 20),
}
COPIES = 4  # diskettes asked for; the stop key during the third ends the job


def skip(why):
    vmtest.skip(why)


# ---------------------------------------------------------------- preparing

def terminfo_entry(name):
    """The path of the host's compiled terminfo entry for `name`."""
    for directory in ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"):
        path = os.path.join(directory, name[0], name)
        if os.path.isfile(path):
            return path
    return None


def prepare(workdir, program, probe, slowdrive):
    initramfs = os.path.join(workdir, "initramfs.cpio")
    try:
        os.remove(initramfs)  # a skipped preparation must leave none for the runs
    except FileNotFoundError:
        pass
    if not shutil.which(vmtest.QEMU):
        skip(f"{vmtest.QEMU} is not installed (Debian package qemu-system-x86)")
    found = vmtest.find_kernel()
    if not found:
        skip("no /boot/vmlinuz-* with floppy.ko in its modules (Debian package linux-image-amd64)")
    version, bzimage, module = found
    busybox = next((path for path in ("/bin/busybox", shutil.which("busybox"))
                    if path and os.path.isfile(path) and vmtest.is_static(path)), None)
    if not busybox:
        skip("no statically linked busybox (Debian package busybox-static)")
    linux = terminfo_entry("linux")
    if not linux:
        skip("no terminfo entry for TERM=linux (Debian package ncurses-base)")
    os.makedirs(workdir, exist_ok=True)

    archive = vmtest.Cpio()
    tree = archive.placed
    for directory in ("bin", "dev", "guest", "lib", "proc", "sys", "tmp"):
        archive.directory(directory)
    archive.add("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))
    tree("bin/busybox", open(busybox, "rb").read())
    tree("bin/zantorix", open(program, "rb").read())
    tree("bin/screenprobe", open(probe, "rb").read())
    tree("lib/slowdrive.so", open(slowdrive, "rb").read(), 0o644)
    tree(linux, open(linux, "rb").read(), 0o644)
    libraries = set()
    for binary in (program, probe, slowdrive):
        libraries.update(vmtest.shared_libraries(binary))
    for library in sorted(libraries):
        tree(library, open(os.path.realpath(library), "rb").read())
    tree("floppy.ko", vmtest.read_module(module), 0o644)
    tree("init", open(os.path.join(HERE, "guest", "init"), "rb").read())
    tree("guest/lib.sh", open(os.path.join(HERE, "..", "vm", "guest", "lib.sh"), "rb").read(), 0o644)
    tree("guest/console.sh", open(os.path.join(HERE, "guest", "console.sh"), "rb").read(), 0o644)
    temporary = f"{initramfs}.{os.getpid()}"
    open(temporary, "wb").write(archive.bytes())
    os.replace(temporary, initramfs)
    open(os.path.join(workdir, "kernel"), "w").write(bzimage + "\n")
    print(f"kernel {version} ({bzimage}), terminfo {linux}, program {program}")


# ---------------------------------------------------------------- the machine

class ConsoleMachine(vmtest.Machine):
    """A machine of the VM group's kind with a video card and the compressed
    kernel, booted into one console mode."""

    def __init__(self, workdir, rundir, name):
        super().__init__(workdir, rundir, f"console-{name}")
        self.mode = MODES[name]

    def command(self, drive_a, drive_b, extra):
        kernel = open(os.path.join(self.workdir, "kernel")).read().strip()
        options = ["console=ttyS0 panic=-1 quiet loglevel=4 consoleblank=0", self.mode.option,
                   f"zx.drive={self.mode.drive}", f"zx.delay={self.mode.delay}"]
        command = [
            vmtest.QEMU, "-machine", "pc", "-accel", "tcg", "-cpu", "max", "-m", "256", "-smp", "1",
            "-nodefaults", "-no-user-config", "-vga", "std", "-display", "none", "-no-reboot",
            "-kernel", kernel, "-initrd", os.path.join(self.workdir, "initramfs.cpio"),
            "-append", " ".join(option for option in options if option),
            "-chardev", f"file,id=console,path={os.path.join(self.rundir, 'console.log')}",
            "-serial", "chardev:console",
            "-chardev", f"socket,id=control,path={self.control_path},server=on,wait=on",
            "-serial", "chardev:control",
            "-monitor", f"unix:{self.monitor_path},server,nowait",
            "-d", "guest_errors,cpu_reset", "-D", os.path.join(self.rundir, "qemu-debug.log"),
        ]
        for drive in (drive_a, drive_b):
            if drive:
                command += ["-drive", drive]
        return command + list(extra)


def serve_console(machine, request):
    """The guest's requests: keys pressed on the machine's keyboard (QEMU's
    key names), a diskette put into drive A, a picture of the screen."""
    word, *args = request.split()
    if word == "keys" and args:
        for key in args:
            reply = machine.monitor(f"sendkey {key}")
            if reply:
                return f"sendkey {key}: monitor said {reply!r}"
        return "OK"
    if word == "change" and len(args) == 2 and re.fullmatch(r"a[0-9]\.img", args[1]):
        reply = machine.monitor(f"change {args[0]} {os.path.join(machine.rundir, args[1])} raw")
        return "OK" if reply == "" else f"monitor said {reply!r}"
    if word == "screendump" and len(args) == 1 and re.fullmatch(r"\w+", args[0]):
        reply = machine.monitor(f"screendump {os.path.join(machine.rundir, args[0] + '.ppm')}")
        return "OK" if reply == "" else f"monitor said {reply!r}"
    return f"unknown request {request!r}"


# ---------------------------------------------------------------- screens

class Screen:
    """One reading of /dev/vcsa1: the size, the cursor (0-based) and each
    cell's character and attribute."""

    def __init__(self, data, when=None):
        self.rows, self.columns, self.x, self.y = data[0], data[1], data[2], data[3]
        cells = data[4:4 + 2 * self.rows * self.columns]
        self.chars = cells[0::2]
        self.attrs = cells[1::2]
        self.when = when

    def row(self, r):
        """Row r (0-based) as text, trailing blanks dropped."""
        start = r * self.columns
        return self.chars[start:start + self.columns].decode("latin-1").rstrip(" ")

    def texts(self):
        return [self.row(r) for r in range(self.rows)]

    def attr(self, r, c):
        return self.attrs[r * self.columns + c]

    def dump(self):
        return "\n".join(f"{r + 1:3} |{text}" for r, text in enumerate(self.texts())) + (
            f"\n    cursor at row {self.y + 1}, column {self.x + 1}")


def read_frames(data):
    """The recorder's records: 8 bytes of time (microseconds), then a whole
    vcsa reading, whose size its header gives."""
    frames = []
    at = 0
    while at + 12 <= len(data):
        when = int.from_bytes(data[at:at + 8], "little") / 1e6
        rows, columns = data[at + 8], data[at + 9]
        size = 4 + 2 * rows * columns
        if at + 8 + size > len(data):
            break
        frames.append(Screen(data[at + 8:at + 8 + size], when))
        at += 8 + size
    return frames


# ---------------------------------------------------------------- what the program prints

IN_PROGRESS = texts.PROGRESS


def finished(last):
    """A write's end as its row shows it: the tail of a last diskette stays
    right of the final text."""
    return (texts.FINISHED + " " + texts.LAST if last else texts.FINISHED).rstrip(" ")


BANNER = texts.BANNER
MADE = texts.made_ok("clone.img").strip("\n")
ASK_CLONE = texts.ASK_CLONE
ASK_COUNT = texts.ASK_FLOPPIES


def transcript(upto):
    """The rows that the whole dialogue prints, up to the prompt `upto`
    ("menu", "finished": the third insert prompt, "written" or "exit"),
    each as the screen shows it."""
    dialogue = texts.Dialogue().add(texts.MENU)
    if upto == "menu":
        return dialogue.lines()
    dialogue.add("2\n" + ASK_CLONE + "clone.img\n" + ASK_COUNT + f"{COPIES}\n")
    for number in (1, 2, 3):
        dialogue.add(texts.INSERT)
        if upto == "finished" and number == 3:
            return dialogue.lines()
        dialogue.add(texts.written(number, COPIES, "clone.img", last=number == 3))
    # The stop key, Enter, is read as an empty choice.
    dialogue.add(texts.MENU + "\n" + texts.MENU)
    if upto == "written":
        return dialogue.lines()
    return dialogue.add("9\n$ ").lines()


def expected_screen(lines, rows):
    """The screen after printing `lines` from row 1: the last rows once they
    have scrolled."""
    return texts.Dialogue(height=rows).rows("\n".join(lines))


def typed(prompt, answer):
    """The row while `answer` is typed behind `prompt`, key by key."""
    return {(prompt + answer[:length]).rstrip(" ") for length in range(len(answer) + 1)}


KNOWN = (set(transcript("exit")) | set(IN_PROGRESS) | {finished(True), finished(False)}
         | typed(ASK_CLONE, "clone.img") | typed(ASK_COUNT, str(COPIES)) | typed(texts.SELECT, "2")
         | typed(texts.SELECT, "9"))


# ---------------------------------------------------------------- checks

MIN_FRAMES = 10  # fewer screens of one write than this would leave its checks blind


def attribute_faults(screen, allowed=()):
    """Cells whose attribute is not black on cyan, but for `allowed` (row,
    column) cells."""
    return [(r, c) for r in range(screen.rows) for c in range(screen.columns)
            if (r, c) not in allowed and screen.attr(r, c) != BLACK_ON_CYAN]


def check_screen(machine, name, screen, lines, prompt_cells=()):
    """A screen read at a prompt: the size of the mode, every row as the
    dialogue printed it, every cell black on cyan (`prompt_cells` in the
    console's own colours)."""
    mode = machine.mode
    if (screen.columns, screen.rows) != (mode.columns, mode.rows):
        machine.expect(False, f"{name}: the console is {screen.columns} x {screen.rows}, "
                       f"expected {mode.columns} x {mode.rows}")
        return
    want = expected_screen(lines, screen.rows)
    wrong = [(r, got, expected) for r, (got, expected) in enumerate(zip(screen.texts(), want))
             if got != expected]
    machine.expect(not wrong, f"{name}: {len(wrong)} of {screen.rows} rows differ from the "
                   "dialogue, first " + "; ".join(f"row {r + 1} {got!r} (expected {expected!r})"
                                                  for r, got, expected in wrong[:4])
                   + "\n" + screen.dump())
    faults = attribute_faults(screen, prompt_cells)
    machine.expect(not faults, f"{name}: {len(faults)} of {screen.rows * screen.columns} cells are "
                   f"not black on cyan, first at row {faults[0][0] + 1} column {faults[0][1] + 1}"
                   if faults else "")
    for r, c in prompt_cells:
        machine.expect(screen.attr(r, c) == DEFAULT_COLOURS,
                       f"{name}: the shell's prompt at row {r + 1} column {c + 1} has attribute "
                       f"{screen.attr(r, c):#04x}, expected the console's own {DEFAULT_COLOURS:#04x}: "
                       "the program left its colours set")


def check_frames(machine, frames):
    """Every distinct screen from the program's first paint to the shell's
    prompt: whole texts only, every cell black on cyan, and each write
    redrawn on one row with no other row changing."""
    start = next((i for i, frame in enumerate(frames) if BANNER in frame.texts()), None)
    if start is None:
        machine.expect(False, f"none of the {len(frames)} screens recorded shows the banner")
        return []
    program = frames[start:]
    notes = [f"{len(program)} screens recorded from the first paint to the end"]

    foreign = [(i, r, text) for i, frame in enumerate(program)
               for r, text in enumerate(frame.texts()) if text not in KNOWN]
    machine.expect(not foreign, f"{len({i for i, _, _ in foreign})} of {len(program)} screens hold "
                   "rows that are no whole text of the dialogue, first " + "; ".join(
                       f"screen {i} row {r + 1}: {text!r}" for i, r, text in foreign[:3])
                   + ("\n" + program[foreign[0][0]].dump() if foreign else ""))

    coloured = [(i, attribute_faults(frame, {(r, c) for r in range(frame.rows) if frame.row(r) == "$"
                                             for c in (0, 1)}))
                for i, frame in enumerate(program)]
    coloured = [(i, faults) for i, faults in coloured if faults]
    machine.expect(not coloured, f"{len(coloured)} of {len(program)} screens have cells that are "
                   f"not black on cyan, the first {len(coloured[0][1])} cells, from row "
                   f"{coloured[0][1][0][0] + 1}" if coloured else "")

    last_begun = f"Floppy {COPIES} of {COPIES}     Clone file: clone.img"
    machine.expect(not any(last_begun in frame.texts() for frame in program),
                   f"diskette {COPIES} was begun after the stop key")

    runs, current = [], []
    for i, frame in enumerate(program):
        rows = [(r, IN_PROGRESS[text]) for r, text in enumerate(frame.texts()) if text in IN_PROGRESS]
        if rows:
            current.append((i, rows))
        elif current:
            runs.append(current)
            current = []
    if current:
        runs.append(current)
    machine.expect(len(runs) == 3, f"{len(runs)} writes seen on the screen, expected 3")
    for number, run in enumerate(runs[:3], 1):
        until = runs[number][0][0] if number < len(runs) else len(program)
        notes.append(check_write(machine, program[:until], number, run))
    return notes


def check_write(machine, program, number, run):
    """One diskette's write: the frames in which its progress line is being
    redrawn, and the screens after them (`program` ends before the next
    write)."""
    name = f"diskette {number}"
    machine.expect(len(run) >= MIN_FRAMES, f"{name}: only {len(run)} screens recorded during the "
                   "write; the drive is too fast for the recorder")
    rows = {r for _, found in run for r, _ in found}
    several = [i for i, found in run if len(found) != 1]
    machine.expect(len(rows) == 1 and not several,
                   f"{name}: the progress line was drawn on rows {sorted(r + 1 for r in rows)}"
                   + (f", on two at once in {len(several)} screens" if several else ""))
    row = min(rows)
    first = program[run[0][0]]
    above = first.row(row - 1) if row > 0 else None
    machine.expect(row == 0 or above == f"Floppy {number} of {COPIES}     Clone file: clone.img",
                   f"{name}: the progress line is on row {row + 1}, below {above!r} instead of "
                   f"its 'Floppy {number} of {COPIES}' line\n" + first.dump())
    changes = []
    for (before, _), (after, _) in zip(run, run[1:]):
        a, b = program[before], program[after]
        other = [r for r in range(a.rows) if r != row and (
            a.row(r) != b.row(r) or a.attrs[r * a.columns:(r + 1) * a.columns]
            != b.attrs[r * b.columns:(r + 1) * b.columns])]
        if other:
            changes.append((after, other))
    machine.expect(not changes, f"{name}: rows other than the progress line changed during the "
                   f"write in {len(changes)} screens, first rows "
                   f"{[r + 1 for r in changes[0][1]]} in screen {changes[0][0]}" if changes else "")
    tracks = [found[0][1][0] for _, found in run]
    machine.expect(tracks == sorted(tracks), f"{name}: the track went back: {tracks}")
    lasts = [found[0][1][1] for _, found in run]
    if number < 3:
        machine.expect(not any(lasts), f"{name}: '** LAST floppy **' shown, though diskettes follow")
    else:
        flips = [track for track, a, b in zip(tracks[1:], lasts, lasts[1:]) if a != b]
        machine.expect(lasts[-1] and (not flips or (len(flips) == 1 and not lasts[0])),
                       f"{name}: '** LAST floppy **' after the stop key is not shown from one track "
                       f"to the end: it {'starts' if not lasts[0] else 'stands'} at track {tracks[0]} "
                       f"and changes at tracks {flips}")
    def reported(frame):
        rows = frame.texts()
        return any(text == finished(number == 3) and r + 2 < len(rows) and rows[r + 2] == MADE
                   for r, text in enumerate(rows))
    after = program[run[-1][0] + 1:]
    machine.expect(any(reported(frame) for frame in after),
                   f"{name}: no screen after the write shows the finished line and its report"
                   + ("\n" + after[-1].dump() if after else ""))
    stop = next((track for (track, last) in (found[0][1] for _, found in run) if last), None)
    seconds = program[run[-1][0]].when - first.when
    return (f"{name}: {len(run)} screens in {seconds:.1f} s of writing, progress on row {row + 1}, tracks "
            f"{tracks[0]} to {tracks[-1]}" + (f", LAST from track {stop}" if stop else ""))


# ---------------------------------------------------------------- pictures

def read_ppm(path):
    data = open(path, "rb").read()
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not match or match.group(3) != b"255":
        raise RuntimeError(f"{path} is no 8-bit PPM picture")
    width, height = int(match.group(1)), int(match.group(2))
    return width, height, data[match.end():match.end() + 3 * width * height]


# The console's 16 colours in the PC order that attributes use.
PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
           (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


@functools.lru_cache(maxsize=None)
def nearest(pixel):
    """The palette index nearest to an (r, g, b) pixel."""
    return min(range(16), key=lambda index: sum((a - b) ** 2 for a, b in zip(pixel, PALETTE[index])))


def cell_colours(picture, columns, rows, cell):
    """The colours (palette indexes) that each cell's pixels show."""
    width, _, pixels = picture
    cw, ch = cell
    cells = []
    for row in range(rows):
        line = []
        for column in range(columns):
            seen = collections.Counter()
            for y in range(row * ch, (row + 1) * ch):
                at = 3 * (y * width + column * cw)
                chunk = pixels[at:at + 3 * cw]
                seen.update(chunk[x:x + 3] for x in range(0, len(chunk), 3))
            colours = collections.Counter()
            for pixel, count in seen.items():
                colours[nearest(tuple(pixel))] += count
            line.append(colours)
        cells.append(line)
    return cells


def check_picture(machine, name, screen):
    """The picture of the screen that vcsa read at the same prompt: the
    mode's size in pixels, and each cell drawn in its attribute's two colours
    only (the glyph and the blinking cursor in the foreground, the rest in the
    background), with some background showing."""
    mode = machine.mode
    path = os.path.join(machine.rundir, f"{name}.ppm")
    if not os.path.exists(path):
        machine.expect(False, f"{name}: no picture was taken")
        return None
    picture = read_ppm(path)
    size = (mode.columns * mode.cell[0], mode.rows * mode.cell[1])
    if picture[:2] != size:
        machine.expect(False, f"{name}.ppm is {picture[0]} x {picture[1]}, expected {size[0]} x {size[1]}")
        return None
    cells = cell_colours(picture, mode.columns, mode.rows, mode.cell)
    wrong = []
    for r in range(mode.rows):
        for c in range(mode.columns):
            foreground, background = screen.attr(r, c) & 0x0F, (screen.attr(r, c) >> 4) & 0x07
            shown = cells[r][c]
            if set(shown) - {foreground, background} or not shown[background]:
                wrong.append((r, c, sorted(shown)))
    machine.expect(not wrong, f"{name}.ppm: {len(wrong)} of {mode.rows * mode.columns} cells show other "
                   "colours than the console holds, first at row "
                   f"{wrong[0][0] + 1} column {wrong[0][1] + 1} (colours {wrong[0][2]})" if wrong else "")
    cyan = sum(1 for line in cells for shown in line if shown[3])
    return (f"{name}.ppm {picture[0]} x {picture[1]}: {cyan} of {mode.rows * mode.columns} cells "
            "show cyan")


# ---------------------------------------------------------------- one run

def sha256(data):
    return hashlib.sha256(data).hexdigest()


def note_value(machine, prefix):
    return next((note[len(prefix):] for note in machine.notes if note.startswith(prefix)), None)


def check_run(machine):
    """Everything that the machine left: screens, frames, pictures, diskettes."""
    results = []
    names = ("menu", "finished", "written", "exit")
    screens = {name: Screen(machine.files[f"{name}.vcsa"]) for name in names
               if f"{name}.vcsa" in machine.files}
    if len(screens) < len(names):
        if "now.vcsa" in machine.files:
            print("---- the console when the guest gave up ----")
            print(Screen(machine.files["now.vcsa"]).dump())
        machine.expect(False, f"the guest sent only the screens {sorted(screens)}")
    for name, screen in screens.items():
        prompt = ((screen.y, 0), (screen.y, 1)) if name == "exit" else ()
        check_screen(machine, name, screen, transcript(name), prompt)
        results.append(check_picture(machine, name, screen))
    if "frames.gz" in machine.files:
        results += check_frames(machine, read_frames(gzip.decompress(machine.files["frames.gz"])))

    clone = note_value(machine, "sha256 clone.img ")
    for number in (1, 2, 3):
        image = f"a{number}.img"
        if machine.mode.drive == "fd0":
            got = sha256(machine.read_image(image))
        else:
            got = note_value(machine, f"sha256 {image} ")
        machine.expect(clone is not None and got == clone,
                       f"drive A's diskette {number} ({image}) differs from the clone file")
    results.append(f"diskettes a1.img to a3.img on drive A ({machine.mode.drive}) against the clone "
                   "file: " + ("equal" if not any("differs from the clone" in failure
                                                   for failure in machine.failures) else "DIFFERENT"))
    return [result for result in results if result]


def run(workdir, name):
    if name not in MODES:
        print(f"unknown console mode {name}; known: {' '.join(MODES)}")
        return 2
    rundir = vmtest.freshrundir(workdir, name)

    def go(machine):
        drive_a = None
        if machine.mode.drive == "fd0":
            for number in (1, 2, 3):
                machine.image(f"a{number}.img", bytes(IMAGE))
            drive_a = vmtest.floppy(os.path.join(rundir, "a1.img"))
        machine.run(drive_a, None, on_ask=serve_console)

    machine = vmtest.attempt(lambda: ConsoleMachine(workdir, rundir, name), go)
    for file, data in machine.files.items():
        open(os.path.join(rundir, file), "wb").write(data)
    results = check_run(machine) if machine.done else []
    mode = machine.mode
    times = ", ".join(f"{key} {value:.1f} s" for key, value in machine.times.items())
    print(f"{name}: {mode.columns} x {mode.rows}, drive A {mode.drive}, {times}; files in {rundir}")
    for line in results + [f"guest: {note}" for note in machine.notes]:
        print(f"  {line}")
    if machine.failures:
        for failure in machine.failures:
            print(f"FAIL: {failure}")
        return 1
    print(f"PASS: {name}")
    return 0


def pictures(workdir, name, directory, wanted):
    """Pictures of a run (menu, finished, written, exit) as PNG files."""
    tool = shutil.which("convert") or shutil.which("pnmtopng")
    if not tool:
        print("neither convert (imagemagick) nor pnmtopng (netpbm) is installed")
        return 1
    os.makedirs(directory, exist_ok=True)
    for picture in wanted:
        source = os.path.join(workdir, "runs", name, f"{picture}.ppm")
        target = os.path.join(directory, f"console-{name}-{picture}.png")
        if tool.endswith("convert"):
            subprocess.run([tool, source, target], check=True)
        else:
            with open(target, "wb") as out:
                subprocess.run([tool, source], stdout=out, check=True)
        print(target)
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "list":
        print("\n".join(MODES))
        return 0
    if len(argv) == 6 and argv[1] == "prepare":
        prepare(*argv[2:])
        return 0
    if len(argv) == 4 and argv[1] == "run":
        return run(argv[2], argv[3])
    if len(argv) >= 6 and argv[1] == "pictures":
        return pictures(argv[2], argv[3], argv[4], argv[5:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
