#!/usr/bin/env python3
"""Runs zantorix against a USB floppy drive as Linux drives it: a removable
SCSI disk, /dev/sda, in a QEMU machine built by vmtest.py.

    usbtest.py run WORKDIR SCENARIO      one machine, one scenario, checked here
    usbtest.py list                      the scenarios, one a line (CTest's list)

(`vmtest.py prepare` makes the kernel and the initramfs for both files.)

Drive A is a usb-storage device with removable media on an xHCI controller,
or for the scsi_ scenarios a removable scsi-hd on virtio-scsi: the same sd
driver on another transport. Drive B, a virtio disk (/dev/vda), carries clone
files in and out. The host changes, ejects and write-protects the medium
through the QEMU monitor while the program waits at a prompt or while the
shim holds one of its transfers (guest/lib.sh, HOLD), and QEMU's blkdebug
driver fails chosen sectors. Every check is made here after the machine has
ended: on the images, sector by sector, on the program's output and exit
status, and on the errno that the kernel gave each of the program's failed
calls on drive A (guest/lib.sh, WATCH).

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import os
import re
import shutil
import subprocess
import sys

import vmtest
from vmtest import IMAGE, filled_image, first_difference, pattern_image

sys.path.insert(0, os.path.join(vmtest.HERE, "..", "common"))
import texts  # noqa: E402  (the program's texts)

TRACK = 18432  # one cylinder, 36 sectors
IMAGE_720 = IMAGE // 2
IMAGE_288 = 2 * IMAGE
CHANGED = filled_image(0x55, 512)  # what the host writes over a sector
reading = texts.reading


def writing(track, last=True):
    """The writer's progress line on track 1 to 80; here mostly a last
    diskette's."""
    return texts.writing(track, last)


def offset(track):
    """Byte offset of track 1 to 80 on the medium."""
    return (track - 1) * TRACK


class Stick:
    """Drive A as a removable disk on `bus` (usb or scsi), and the host's
    hand on it. The guest asks for what a person does to the drive:

        change NAME        the medium becomes the image NAME (QEMU's change,
                           which the guest sees as a media change)
        eject              the medium is pulled out (eject -f)
        replug NAME [ro]   the drive is unplugged and plugged in again with
                           NAME in it, write-protected with ro
        swap NAME          the medium is rewritten in place with NAME's
                           bytes, unseen: a drive that reports no change
        rewrite SECTOR     one sector of the medium is overwritten, unseen,
                           with CHANGED (a sector that went bad)

    Each is answered OK or with what the monitor said instead. A plain
    change is refused while anything in the guest holds drive A open (sd
    locks the medium then), so every change at a prompt also shows that the
    program holds no descriptor across it."""

    def __init__(self, bus, images):
        self.bus = bus
        self.images = images  # name -> a path, or a blkdebug: filename
        self.plugs = 0
        self.boot = None  # the medium in drive A at boot
        self.current = None
        # (where QEMU's debug log stood, the medium put in) at each change,
        # so that what QEMU traced can be told medium by medium.
        self.changes = []

    def ids(self):
        suffix = str(self.plugs) if self.plugs else ""
        return f"stick{suffix}", f"stickdev{suffix}"

    def drive(self, name, readonly):
        drive, _ = self.ids()
        self.current = name
        return (f"if=none,id={drive},format=raw,file={self.images[name]}"
                + (",readonly=on" if readonly else ""))

    def device(self):
        drive, device = self.ids()
        if self.bus == "usb":
            return f"usb-storage,bus=xhci.0,id={device},drive={drive},removable=on"
        return f"scsi-hd,bus=scsi.0,id={device},drive={drive},removable=on"

    def options(self, name, readonly=False):
        self.boot = name
        controller = "qemu-xhci,id=xhci" if self.bus == "usb" else "virtio-scsi-pci,id=scsi"
        return ["-device", controller, "-drive", self.drive(name, readonly),
                "-device", self.device()]

    def __call__(self, machine, request):
        words = request.split()
        drive, device = self.ids()
        known = len(words) > 1 and words[1] in self.images
        if words[:1] == ["change"] and len(words) == 2 and known:
            self.current = words[1]
            log = os.path.join(machine.rundir, "qemu-debug.log")
            self.changes.append((os.path.getsize(log) if os.path.exists(log) else 0, words[1]))
            return answer(machine.monitor(f"change {drive} {self.images[words[1]]} raw"))
        if words == ["eject"]:
            self.current = None
            return answer(machine.monitor(f"eject -f {drive}"))
        if words[:1] == ["replug"] and len(words) in (2, 3) and known:
            reply = machine.monitor(f"device_del {device}")
            if reply:
                return f"device_del: {answer(reply)}"
            self.plugs += 1
            for command in (f"drive_add 0 {self.drive(words[1], words[2:] == ['ro'])}",
                            f"device_add {self.device()}"):
                reply = machine.monitor(command)
                if reply not in ("", "OK"):
                    return f"{command.split()[0]}: {answer(reply)}"
            return "OK"
        if words[:1] == ["swap"] and len(words) == 2 and known and self.current:
            with open(self.images[self.current], "r+b") as medium:
                medium.write(open(self.images[words[1]], "rb").read())
            return "OK"
        if words[:1] == ["rewrite"] and len(words) == 2 and words[1].isdigit() and self.current:
            with open(self.images[self.current], "r+b") as medium:
                medium.seek(int(words[1]) * 512)
                medium.write(CHANGED)
            return "OK"
        return f"unknown request {request!r}"


def answer(reply):
    return "OK" if reply == "" else reply.replace("\n", " | ")


def boot(machine, stick, medium, carrier, readonly=False, trace=()):
    """Runs the machine with `medium` in drive A and the run's image
    `carrier` as drive B; `trace` names QEMU trace events to log."""
    buses = os.path.join(machine.workdir, "buses")
    if stick.bus not in (open(buses).read().split() if os.path.exists(buses) else []):
        vmtest.skip(f"the kernel's modules have no drivers for drive A on {stick.bus}")
    extra = stick.options(medium, readonly)
    for event in trace:
        extra += ["-trace", f"enable={event}"]
    machine.run(None, f"if=virtio,format=raw,file={os.path.join(machine.rundir, carrier)}",
                extra=extra, on_ask=stick, bus=stick.bus)


def media(machine, **contents):
    """Writes each image NAME.img of the run; returns name -> path."""
    return {name: machine.image(f"{name}.img", data) for name, data in contents.items()}


def carrier_with(machine, clone, slots=4):
    """Drive B: the clone file in slot 0, then `slots` more for the guest's
    files."""
    machine.image("carrier.img", clone.ljust(IMAGE, b"\0") + filled_image(0, slots * IMAGE))
    return "carrier.img"


def blkdebug(machine, name, path, event, iotype, *sectors, once=False):
    """QEMU's filename for `path` under blkdebug, failing with EIO every
    `iotype` request that covers one of `sectors`, or with `once` only the
    first such request."""
    rules = "".join(
        f'[inject-error]\nevent = "{event}"\niotype = "{iotype}"\nerrno = "5"\n'
        f'sector = "{sector}"\n' + ('once = "on"\n' if once else "") for sector in sectors)
    return f"blkdebug:{machine.image(f'{name}.conf', rules.encode())}:{path}"


def calls(machine, run):
    """The program's failed calls on drive A in the run, as the shim logged
    them: "pread 18432 at 0: EIO"."""
    return machine.files.get(f"{run}.calls", b"").decode(errors="replace").splitlines()


def expect_calls(machine, run, *expected):
    got = calls(machine, run)
    machine.expect(got == list(expected),
                   f"{run}: the failed calls on drive A were {got}, expected {list(expected)}")


def ddrescuelog(machine, name):
    """The sectors that GNU ddrescue's ddrescuelog lists as bad in the
    guest's file `name`, sent with sendfile; None, with a finding, where
    gddrescue is not installed."""
    if not shutil.which("ddrescuelog"):
        machine.findings.append("ddrescuelog not found: the map was not read by it (apt-get install gddrescue)")
        return None
    path = os.path.join(machine.rundir, name)
    with open(path, "wb") as f:
        f.write(machine.files.get(name, b""))
    listing = subprocess.run(["ddrescuelog", "-l-", "-b512", path], capture_output=True, text=True)
    machine.expect(listing.returncode == 0, f"ddrescuelog refused {name}: {listing.stderr.strip()}")
    return listing.stdout.split()


def expect_clone(machine, name, want, what):
    problem = first_difference(machine.carried("carrier.img", name), want)
    machine.expect(problem is None, f"{name} ({what}): {problem}")


def collapse(items):
    """[(item, how many times in a row)] of a list."""
    runs = []
    for item in items:
        if runs and runs[-1][0] == item:
            runs[-1][1] += 1
        else:
            runs.append([item, 1])
    return [tuple(run) for run in runs]


def kernel_messages(machine, pattern):
    """The lines of the guest's kernel log (sent as dmesg.txt) that match."""
    log = machine.files.get("dmesg.txt", b"").decode(errors="replace")
    return [line for line in log.splitlines() if re.search(pattern, line)]


def requests(machine, stick, medium, kind, first, end):
    """What reached QEMU's block layer for `medium` (the trace event `kind`,
    blk_co_preadv or blk_co_pwritev) between byte offsets `first` and `end`:
    [(offset, length), ...], from the part of the log written while that
    medium was in drive A."""
    log = open(os.path.join(machine.rundir, "qemu-debug.log"), "rb").read()
    marks = [(0, stick.boot)] + stick.changes + [(len(log), None)]
    found = []
    for (start, name), (stop, _) in zip(marks, marks[1:]):
        if name != medium:
            continue
        part = log[start:stop].decode(errors="replace")
        for match in re.finditer(rf"{kind} blk \S+ bs \S+ offset (\d+) bytes (\d+)", part):
            where, length = int(match.group(1)), int(match.group(2))
            if where < end and where + length > first:
                found.append((where, length))
    return found


# ---------------------------------------------------------------- scenarios
#
# Each returns after the machine has run and every check has been made. The
# guest half of each is guest/NAME.sh. Checks of a menu run's exit status
# after a failed job follow the exit rule: 1 when any job of the run failed.

def scenario_media(machine, bus):
    """Captures through the menu, the medium changed at each prompt: a
    1.44 MB one, another, a 720 KB and a 2.88 MB one, each seen with its own
    size. Before the first change the guest holds drive A open, which locks
    the medium: QEMU refuses the change."""
    first, second = pattern_image(21), pattern_image(22)
    small, big = pattern_image(24, IMAGE_720), pattern_image(25, IMAGE_288)
    stick = Stick(bus, media(machine, first=first, second=second, small=small, big=big))
    boot(machine, stick, "first", carrier_with(machine, b""))
    machine.expect("a change while held open: Error: Device 'stick' is locked and force was not "
                   "specified, wait for tray to open and try again" in machine.notes,
                   f"the held-open medium was not locked: {machine.notes}")
    machine.expect_status("capture", 1)  # a failed job in the run
    machine.expect_texts("capture", *(f"Clone file clone{n}.img was made OK!\n" for n in (1, 2)),
                         reading(41, "clone3.img"), "ERROR:floppy contains more than 2880 sectors!\n",
                         "\n\nERROR:one or more sectors had a read-error!\n",
                         absent=[reading(42, "clone3.img"), "clone3.img was made OK",
                                 "into clone file: clone4.img", "clone4.img was made OK"])
    # The 720 KB medium ends at track 40: the program refuses the read of
    # track 41 by the size that the kernel gives, before any call fails.
    expect_calls(machine, "capture")
    expect_clone(machine, "clone1.img", first, "the first medium")
    expect_clone(machine, "clone2.img", second, "the medium changed at the prompt")
    expect_clone(machine, "clone3.img", small, "the 720 KB medium, whole")
    machine.expect("clone4.img absent" in machine.notes, f"clone4.img was made: {machine.notes}")
    for name, data in (("first", first), ("second", second), ("small", small), ("big", big)):
        machine.expect_image(f"{name}.img", data, "a source, must be unchanged")


def scenario_unseen(machine):
    """Media changes that the kernel is never told of, as with a USB drive
    that reports none. A medium rewritten in place is read as it now is,
    though the page cache holds the old one. A changed medium is read with
    the old one's size: a 720 KB medium read as 1.44 MB fails in the drive
    at track 41, a 1.44 MB one read as 720 KB stops at track 41 by the
    size; either way the capture reports a read error, never a clone made
    OK, and after a rescan of the device the medium is read whole. A 720 KB
    medium written as 1.44 MB gets 40 tracks, and the writer reports the
    drive's failure of track 41."""
    first, rewritten, second = pattern_image(81), pattern_image(82), pattern_image(83)
    small, clone = pattern_image(84, IMAGE_720), pattern_image(85)
    blank = filled_image(0xF6, IMAGE_720)
    stick = Stick("usb", media(machine, first=first, rewritten=rewritten, small=small,
                               second=second, blank=blank))
    boot(machine, stick, "first", carrier_with(machine, clone))
    machine.expect(f"buffered read of the held-open drive: {vmtest.sha256(first)}"
                   in machine.notes,
                   f"the page cache did not keep the old medium, so the rewrite proves nothing: "
                   f"{machine.notes}")
    expect_clone(machine, "cap1.img", rewritten, "the medium rewritten unseen")
    sizes = [note for note in machine.notes if ": size " in note]
    machine.expect(sizes == ["720 KB medium unseen: size 1474560",
                             "720 KB medium unseen, buffers flushed: size 1474560",
                             "720 KB medium rescanned: size 737280",
                             "1.44 MB medium unseen: size 737280",
                             "1.44 MB medium rescanned: size 1474560"],
                   f"the kernel's sizes of drive A: {sizes}")
    machine.expect_status("capture", 1)  # a failed job in the run
    machine.expect_texts("capture", "Clone file cap1.img was made OK!\n",
                         reading(41, "cap2.img"), reading(41, "cap3.img"),
                         ("\n\nERROR:one or more sectors had a read-error!\n", 2),
                         "Clone file cap4.img was made OK!\n",
                         absent=[reading(42, "cap2.img"), reading(42, "cap3.img")])
    # Only the read past the 720 KB medium's end reaches the drive.
    expect_calls(machine, "capture", f"pread {TRACK} at {offset(41)}: EIO")
    expect_clone(machine, "cap2.img", small, "the 720 KB medium read as 1.44 MB: all of it")
    expect_clone(machine, "cap3.img", second[:IMAGE_720],
                 "the 1.44 MB medium read as 720 KB: its first 40 tracks")
    expect_clone(machine, "cap4.img", second, "the 1.44 MB medium, rescanned")
    machine.expect_status("write", 1)
    machine.expect_texts("write", writing(41) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:less than 80 tracks were written!\n",
                         absent=["Writing track 42 of 80", "made OK"])
    expect_calls(machine, "write", f"pwrite {TRACK} at {offset(41)}: EIO")
    machine.expect_image("blank.img", clone[:IMAGE_720], "the 720 KB medium written as 1.44 MB")


def scenario_write(machine):
    """Two diskettes from a clone file and the copy job, each medium put in
    at its prompt; then a 720 KB medium, of which the writer overwrites the
    40 tracks that it has before it fails. Last, a write with verify on
    (ZANTORIX_VERIFY=1): the host changes a sector of track 41 on the
    medium once, between the track's write and its read-back, which reads
    the medium (O_DIRECT, with no extra step on sd) and differs; the writer
    writes the track again, which mends it: the medium is made OK, a line
    names track 41 with its two writes, and the medium holds the clone."""
    clone, source = pattern_image(31), pattern_image(32)
    blank = {name: filled_image(fill) for name, fill in (
        ("first", 0xF6), ("second", 0xE5), ("copy1", 0xF6), ("copy2", 0xE5), ("verified", 0xF6))}
    small = filled_image(0xF6, IMAGE_720)
    images = media(machine, source=source, small=small, **blank)
    stick = Stick("usb", images)
    boot(machine, stick, "source", carrier_with(machine, clone))
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.floppy(1, 2, "clone.img"), texts.floppy(2, 2, "clone.img"),
                         (texts.made_ok("clone.img"), 2), absent=["ERROR"])
    machine.expect_status("copy", 0)
    machine.expect_texts("copy", "Temporary clone-file was made OK!\n",
                         "Floppy 1 of 2     COPY mode\n", "Floppy 2 of 2     COPY mode\n",
                         ("Floppy disk made OK from temporary file\n", 2), absent=["ERROR"])
    machine.expect("left in /tmp: " in machine.notes,
                   f"the temporary clone file was not removed: {machine.notes}")
    machine.expect_status("small", 1)
    machine.expect_texts("small", writing(41) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n",
                         "\nERROR:less than 80 tracks were written!\n",
                         absent=["Writing track 42 of 80", "made OK"])
    expect_calls(machine, "small")  # refused by the size, as for a capture
    changed = offset(41) + 5 * 512  # sector 1445, the 6th of track 41
    machine.expect_status("verify", 0)
    machine.expect_texts("verify", writing(41) + "Writing track 42 of 80",
                         texts.FINISHED + "\n" + texts.made_ok("clone.img")
                         + "NOTE:tracks written more than once: 41 (2 writes)\n",
                         absent=["ERROR"])
    expect_calls(machine, "verify")  # the read-back worked; its bytes differed once
    for name, want in (("first", clone), ("second", clone), ("copy1", source), ("copy2", source),
                       ("source", source), ("small", clone[:IMAGE_720]), ("verified", clone)):
        machine.expect_image(f"{name}.img", want, "as written")
    machine.expect(machine.asks == ["change first", "change second", "change source",
                                    "change copy1", "change copy2", "change small",
                                    "change verified", f"rewrite {changed // 512}"],
                   f"media changes asked: {machine.asks}")


def scenario_nomedium(machine):
    """No medium in the drive. Ejected at the prompt: every open gives
    ENOMEDIUM, the writer and the capture say "ERROR:problem reading floppy
    disk", and a medium put in at the next prompt is then captured. Pulled
    out while the drive is open for track 20, in the middle of a capture and
    of a write: the capture keeps exactly the 19 tracks read; the writer
    reports the failed track, and the medium holds the 19 tracks written
    before it."""
    first, late, clone = pattern_image(41), pattern_image(42), pattern_image(43)
    target = filled_image(0xF6)
    stick = Stick("usb", media(machine, first=first, late=late, target=target))
    boot(machine, stick, "first", carrier_with(machine, clone))
    for run in ("write", "capture"):
        machine.expect_texts(run, "Running...\nERROR:problem reading floppy disk\n"
                             if run == "capture" else "Clone file: clone.img\n"
                             "ERROR:problem reading floppy disk\n")
    # The claim's open fails first, then the media check's own: ENOMEDIUM is
    # no claim, so the job goes on to say what it always has. After its
    # report the writer asks whether the drive holds an unformatted medium
    # (for its note), which opens the drive once more.
    expect_calls(machine, "write", "open for writing: ENOMEDIUM", "open O_RDONLY: ENOMEDIUM",
                 "open O_RDONLY: ENOMEDIUM")
    expect_calls(machine, "capture", "open O_RDONLY: ENOMEDIUM", "open O_RDONLY: ENOMEDIUM")
    machine.expect_texts("write", absent=["Writing track"])
    machine.expect_status("write", 1)
    machine.expect_status("capture", 1)  # a failed job in the run
    machine.expect_texts("capture", "Clone file cap.img was made OK!\n")
    machine.expect("cap.img absent after the failure" in machine.notes,
                   f"the failed capture left a clone file: {machine.notes}")
    expect_clone(machine, "cap.img", late, "the medium put in late")
    machine.expect_image("first.img", first, "the ejected medium, must be unchanged")

    machine.expect_status("midcapture", 1)  # a failed job in the run
    machine.expect_texts("midcapture", reading(20, "pulled.img"),
                         "\n\nERROR:one or more sectors had a read-error!\n",
                         absent=[reading(21, "pulled.img"), "made OK"])
    machine.expect_status("midwrite", 1)
    machine.expect_texts("midwrite", writing(20) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n",
                         "\nERROR:less than 80 tracks were written!\n",
                         absent=["Writing track 21 of 80", "made OK"])
    # The drive answers the track's one command with a unit attention
    # (medium not present), which sd fails at once, untried again.
    expect_calls(machine, "midcapture", f"pread {TRACK} at {offset(20)}: EIO")
    expect_calls(machine, "midwrite", f"pwrite {TRACK} at {offset(20)}: EIO")
    expect_clone(machine, "pulled.img", late[:offset(20)], "the 19 tracks read before the pull")
    machine.expect_image("target.img", clone[:offset(20)] + target[offset(20):],
                         "the 19 tracks written before the pull, the rest as it was")
    machine.expect_image("late.img", late, "the medium pulled out, must be unchanged")


def scenario_protect(machine):
    """A write-protected medium at boot: the open for writing fails EROFS and
    the writer reports it. Write-protection changes only with the drive
    unplugged and plugged in again: the second diskette goes into a drive
    plugged in writable, and is made; the third into one plugged in
    write-protected, and fails. A protected medium is still captured."""
    protected, other, clone = pattern_image(51), pattern_image(52), pattern_image(53)
    images = media(machine, protected=protected, other=other, blank=filled_image(0xF6))
    stick = Stick("usb", images)
    boot(machine, stick, "protected", carrier_with(machine, clone), readonly=True)
    machine.expect_status("write", 1)
    machine.expect_texts("write", writing(1, last=False) + "ERROR:while writing track to floppy disk\n",
                         writing(1) + "ERROR:while writing track to floppy disk\n",
                         ("\nERROR:one or more sectors had a write-error!\n"
                          "Check if floppy is write-protected!\n", 2),
                         ("\nERROR:less than 80 tracks were written!\n", 2),
                         texts.floppy(2, 3, "clone.img"), (texts.made_ok("clone.img"), 1))
    machine.expect(re.search(r"Floppy 2 of 3 .*made OK.*Floppy 3 of 3 .*ERROR:while writing",
                             machine.output("write"), re.S) is not None,
                   "the second diskette was not the one made OK")
    # Each protected diskette: the claim's open for writing, then the first
    # track's own open, which the media check's read did not need.
    expect_calls(machine, "write", *["open for writing: EROFS"] * 4)
    machine.expect_image("protected.img", protected, "protected at boot, must be unchanged")
    machine.expect_image("blank.img", clone, "plugged in writable")
    machine.expect_image("other.img", other, "plugged in protected, must be unchanged")
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file cap.img was made OK!\n", absent=["ERROR"])
    expect_clone(machine, "cap.img", other, "the protected medium")
    machine.expect(len([note for note in machine.notes if note.startswith("drive A back")]) == 2,
                   f"two re-plugs expected: {machine.notes}")


# Sectors that blkdebug fails: one of cylinder 1, 41 and 80 for reads (the
# last of side 0, one inside, the medium's last), one of cylinder 80 for a
# write.
READ_ERRORS = {"bad1": 17, "bad41": 40 * 36 + 20, "bad80": 2879}
WRITE_ERROR = 79 * 36 + 26


def scenario_errors(machine):
    """Real read and write errors through the kernel: blkdebug fails a
    sector of cylinder 1, 41 or 80 of each medium put in at a prompt, and
    one write of cylinder 80. The guest kernel's error reaches the program
    through sd: each capture keeps exactly the tracks before the failed one,
    and the writer reports the write error of its last track alone."""
    clone = pattern_image(71)
    contents = {name: pattern_image(72 + index) for index, name in enumerate(READ_ERRORS)}
    target = filled_image(0xF6)
    images = media(machine, target=target, **contents)
    for name, sector in READ_ERRORS.items():
        images[name] = blkdebug(machine, name, images[name], "read_aio", "read", sector)
    images["target"] = blkdebug(machine, "target", images["target"], "write_aio", "write",
                                WRITE_ERROR)
    stick = Stick("usb", images)
    boot(machine, stick, "bad1", carrier_with(machine, clone),
         trace=("blk_co_preadv", "blk_co_pwritev"))
    failed = {"bad1": 1, "bad41": 41, "bad80": 80}
    machine.expect_status("capture", 1)  # a failed job in the run
    machine.expect_texts("capture", ("\n\nERROR:one or more sectors had a read-error!\n", 3),
                         *(reading(track, f"cap{track}.img") for track in failed.values()),
                         absent=["made OK"] + [reading(track + 1, f"cap{track}.img")
                                               for track in failed.values() if track < 80])
    # A failed read of the medium's last sector is ENODATA on USB: after
    # three tries usb-storage takes it for a drive that reports one sector
    # too many, and fails it as a missing sector, which sd does not retry.
    # Other failed tracks are EIO after six tries of the whole track.
    expect_calls(machine, "capture", f"pread {TRACK} at {offset(1)}: EIO",
                 f"pread {TRACK} at {offset(41)}: EIO", f"pread {TRACK} at {offset(80)}: ENODATA")
    for name, track in failed.items():
        expect_clone(machine, f"cap{track}.img", contents[name][:offset(track)],
                     f"the {track - 1} tracks before the failed one")
        machine.expect_image(f"{name}.img", contents[name], "a source, must be unchanged")
    machine.expect_status("write", 1)
    machine.expect_texts("write", writing(80) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n"
                         "Check if floppy is write-protected!\n",
                         absent=["less than 80 tracks", "made OK"])
    expect_calls(machine, "write", f"pwrite {TRACK} at {offset(80)}: EIO")
    # sd sends the last 8 sectors of a USB disk one by one, so track 80 goes
    # out as 28 sectors, then 8 single ones; the 28 fail, and nothing of the
    # track is written.
    machine.expect_image("target.img", clone[:offset(80)] + target[offset(80):],
                         "the clone's first 79 tracks, track 80 as it was")
    # What the kernel made of each failed sector: the requests for its track
    # that reached QEMU, and the kernel's log.
    for name, track in list(failed.items()) + [("target", 80)]:
        kind = "blk_co_pwritev" if name == "target" else "blk_co_preadv"
        sent = requests(machine, stick, name, kind, offset(track), offset(track + 1))
        machine.findings.append(f"{name}, {kind} in track {track}: " + ", ".join(
            f"{count} x {length} at sector {start // 512}"
            for (start, length), count in collapse(sent)))
    machine.findings += kernel_messages(machine, r"I/O error|medium error|Sense Key|Add\. Sense")


def scenario_twoprograms(machine):
    """Two programs on one USB drive: the first writes and the shim holds it
    inside track 10; meanwhile a second write is refused before any track
    (its exclusive open fails EBUSY, as the first holds one), and so is a
    capture (the first's exclusive flock). Then the first makes its
    diskette whole."""
    clone = pattern_image(61)
    stick = Stick("usb", media(machine, target=filled_image(0xF6)))
    boot(machine, stick, "target", carrier_with(machine, clone))
    machine.expect_status("first", 0)
    machine.expect_texts("first", texts.made_ok("clone.img"), absent=["ERROR"])
    expect_calls(machine, "first")
    machine.expect_image("target.img", clone, "the first program's diskette, whole")
    machine.expect_status("second", 1)
    machine.expect_texts("second", "Floppy 1 of 1     Clone file: other.img\n"
                         "ERROR:drive A is in use by another program!\n",
                         absent=["Writing track", "made OK"])
    expect_calls(machine, "second", "open for writing: EBUSY")
    machine.expect_status("capture", 1)
    machine.expect_texts("capture", "Running...\nERROR:drive A is in use by another program!\n",
                         absent=["Reading track", "made OK"])
    expect_calls(machine, "capture")
    machine.expect("cap.img absent" in machine.notes,
                   f"the refused capture left a clone file: {machine.notes}")


def scenario_format(machine):
    """Formatting while writing (ZANTORIX_FORMAT=1) on QEMU's USB disk,
    which takes FORMAT UNIT (and changes nothing) but knows no READ FORMAT
    CAPACITIES: the diskette is written as on any disk, and made OK."""
    clone = pattern_image(91)
    stick = Stick("usb", media(machine, target=filled_image(0xF6)))
    boot(machine, stick, "target", carrier_with(machine, clone))
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.FINISHED + "\n" + texts.made_ok("clone.img"), absent=["ERROR", "NOTE"])
    expect_calls(machine, "write")
    machine.expect_image("target.img", clone, "formatted and written")
    machine.expect("capacities: sense 5/20/00" in machine.notes, f"READ FORMAT CAPACITIES: {machine.notes}")


# The rescue's sectors: one that blkdebug fails once, two that never read
# (the last of side 0 on cylinder 1, and the medium's last).
RESCUE_ONCE = 1460
RESCUE_BAD = (17, 2879)
RESCUE_MAP = (texts.MAP_HEADER +
              "0x00000000  0x00002200  +\n"
              "0x00002200  0x00000200  -\n"
              "0x00002400  0x00165A00  +\n"
              "0x00167E00  0x00000200  -\n")


def scenario_rescue(machine):
    """Rescue captures of real read errors through sd. A sector that fails
    once is read by sd's own retry: the program never sees it, and the
    clone file is made OK. Two sectors that never read (cylinder 1's 18th,
    and the medium's last): each of their tracks is read three times, then
    sector by sector, the bad ones three times; the clone file holds zeros
    in their place and the map lists exactly them, for ddrescuelog too.
    Then the same diskette, read whole in "another drive", goes on from the
    map: the two sectors are read, the clone file is whole and the map is
    removed. Last, the medium pulled out while track 1 is tried again: the
    rescue ends there, as a failed track ends a capture, after a few failed
    calls, never looping on a drive with no medium."""
    once, diskette = pattern_image(91), pattern_image(92)
    images = media(machine, once=once, always=diskette, good=diskette)
    images["once"] = blkdebug(machine, "once", images["once"], "read_aio", "read", RESCUE_ONCE, once=True)
    images["always"] = blkdebug(machine, "always", images["always"], "read_aio", "read", *RESCUE_BAD)
    stick = Stick("usb", images)
    boot(machine, stick, "once", carrier_with(machine, b""), trace=("blk_co_preadv",))
    machine.expect_status("capture", 1)  # a failed job in the run
    machine.expect_texts("capture", "Clone file once.img was made OK!\n",
                         "ERROR:2 sectors could not be read: the clone file always.img holds zeros in their "
                         "place, and the map always.img.map lists them!\n",
                         "Clone file always.img was made OK!\n"
                         "NOTE:tracks read more than once: 1 (sector by sector), 80 (sector by sector)\n",
                         "NOTE:every sector is read now; the map always.img.map is removed\n",
                         absent=["once.img was made OK!\nNOTE"])
    holes = bytearray(diskette)
    for sector in RESCUE_BAD:
        holes[sector * 512:(sector + 1) * 512] = bytes(512)
    expect_clone(machine, "once.img", once, "a sector that failed once, read by sd's retry")
    expect_clone(machine, "first.img", bytes(holes), "zeros in the two bad sectors' place")
    expect_clone(machine, "always.img", diskette, "gone on from the map: whole")
    machine.expect("always.img.map absent" in machine.notes, f"the map stayed: {machine.notes}")
    got = machine.files.get("first.map", b"").decode(errors="replace")
    machine.expect(got == RESCUE_MAP, f"the map written: {got!r}")
    listed = ddrescuelog(machine, "first.map")
    if listed is not None:
        machine.expect(listed == [str(s) for s in RESCUE_BAD], f"ddrescuelog lists {listed}")
    machine.findings.append("failed calls of the rescue: " + ", ".join(
        f"{count} x {call}" for call, count in collapse(calls(machine, "capture"))))
    for track in (1, 41, 80):
        sent = requests(machine, stick, "always" if track != 41 else "once", "blk_co_preadv",
                        offset(track), offset(track + 1))
        machine.findings.append(f"requests in track {track}: " + ", ".join(
            f"{count} x {length} at sector {start // 512}" for (start, length), count in collapse(sent)))
    machine.expect_status("pulled", 1)
    machine.expect_texts("pulled", "\n\nERROR:one or more sectors had a read-error!\n",
                         absent=["made OK", "could not be read", "Reading track 2 of 80"])
    # Track 1's first read fails at its bad sector; its second, made after
    # the medium was pulled out, fails EIO on the claim's descriptor as a
    # bad sector would, and the fresh open that asks whether the medium is
    # still there finds none: the rescue ends.
    expect_calls(machine, "pulled", f"pread {TRACK} at 0: EIO", f"pread {TRACK} at 0: EIO",
                 "open O_RDONLY: ENOMEDIUM")
    machine.expect("pulled.img exists, 0 bytes" in machine.notes, f"the pulled rescue's clone file: {machine.notes}")
    machine.expect("pulled.img.map absent" in machine.notes, f"a map of nothing read: {machine.notes}")


SCENARIOS = {
    "usb_media": lambda machine: scenario_media(machine, "usb"),
    "scsi_media": lambda machine: scenario_media(machine, "scsi"),
    "usb_write": scenario_write,
    "usb_nomedium": scenario_nomedium,
    "usb_protect": scenario_protect,
    "usb_errors": scenario_errors,
    "usb_twoprograms": scenario_twoprograms,
    "usb_unseen": scenario_unseen,
    "usb_format": scenario_format,
    "usb_rescue": scenario_rescue,
}

if __name__ == "__main__":
    sys.exit(vmtest.main(sys.argv, SCENARIOS, __doc__))
