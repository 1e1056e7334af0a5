#!/usr/bin/env python3
"""Runs zantorix against a USB floppy drive that speaks UFI: the project's
drive model (ufi/, ufidrive) on FunctionFS in a QEMU machine built by
vmtest.py, driven by the guest's own usb-storage and sd as /dev/sda.

    ufitest.py run WORKDIR SCENARIO      one machine, one scenario, checked here
    ufitest.py list                      the scenarios, one a line (CTest's list)

(`vmtest.py prepare` makes the kernel and the initramfs, with ufidrive.)

The media are slots of drive B (/dev/vda), IMAGE bytes each: slot 0 carries
the clone file, and each medium a scenario names has a slot of its own,
which the guest asks for (@@ASK slot NAME) when it puts the medium into the
drive. The model writes a medium's sectors through to its slot, so the host
reads every medium here after the machine has ended. The guest changes the
drive through the model's control channel (guest/ufirig.sh); the model logs
every command it was sent (ufi.log).

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import os
import re
import sys

import vmtest
from vmtest import IMAGE, filled_image, first_difference, pattern_image

sys.path.insert(0, os.path.join(vmtest.HERE, "..", "common"))
import texts  # noqa: E402  (the program's texts)

TRACK = 18432
CARRIER = "carrier.img"


class Media:
    """The media of a run, each in its slot of drive B after the clone
    file's, and a slot for each of the guest's `files` that it carries out
    (guest/ufirig.sh, carry)."""

    def __init__(self, machine, clone=b"", files=(), **media):
        self.machine = machine
        self.slots = {name: index + 1 for index, name in enumerate([*media, *files])}
        data = clone.ljust(IMAGE, b"\0")
        for content in media.values():
            data += content.ljust(IMAGE, b"\0")
        data += filled_image(0, len(files) * IMAGE)
        machine.image(CARRIER, data)

    def __call__(self, machine, request):
        words = request.split()
        if len(words) == 2 and words[0] == "slot" and words[1] in self.slots:
            return str(self.slots[words[1]])
        return f"unknown request {request!r}"

    def read(self, name, length=IMAGE):
        start = self.slots[name] * IMAGE
        return self.machine.read_image(CARRIER)[start:start + length]


def boot(machine, media):
    buses = os.path.join(machine.workdir, "buses")
    if "ufi" not in (open(buses).read().split() if os.path.exists(buses) else []):
        vmtest.skip("the kernel's modules have no dummy_hcd, libcomposite and usb_f_fs")
    machine.run(None, f"if=virtio,format=raw,file={os.path.join(machine.rundir, CARRIER)}",
                on_ask=media, bus="ufi")


def expect_medium(machine, media, name, want, what):
    problem = first_difference(media.read(name, len(want)), want)
    machine.expect(problem is None, f"medium {name} ({what}): {problem}")


def expect_clone(machine, name, want, what):
    problem = first_difference(machine.carried(CARRIER, name), want)
    machine.expect(problem is None, f"{name} ({what}): {problem}")


def expect_calls(machine, run, *expected):
    got = machine.files.get(f"{run}.calls", b"").decode(errors="replace").splitlines()
    machine.expect(got == list(expected), f"{run}: the failed calls on drive A were {got}, expected {list(expected)}")


def drivelog(machine):
    return machine.files.get("ufi.log", b"").decode(errors="replace").splitlines()


# What Linux 6.1 shows user space of a USB floppy drive in each state, as
# measured on the kernel, and so what the model must bring about through the
# kernel's own usb-storage and sd, on either transport.
STATES = {
    "no medium: open": "ENOMEDIUM",
    "no medium: open nonblock": "size 0",
    "no medium: capacities": "no medium 2880 512",
    "formatted: open": "size 1474560",
    "formatted: capacities": "formatted 2880 512",
    "removed while open: direct read": "EIO",
    "removed while open: direct write": "EIO",
    "removed while open: buffered read": "EIO",
    "removed while open: reopen": "ENOMEDIUM",
    "changed while open: open": "size 1474560",
    "changed while open: direct read": "EIO",
    "changed while open: direct read again": "EIO",
    "changed while open: buffered read": "EIO",
    "changed while open: reopen": "size 1474560",
    "changed while open: the old descriptor after the reopen": "ok",
    "protected at insert: open rw": "EROFS",
    "protected at insert: read-only": "1",
    "protected at insert: buffered read": "ok",
    "tab set while open: direct read": "ok",
    "tab set while open: direct write": "EREMOTEIO",
    "tab set while open: buffered write": "write ok fsync EIO close ok",
    "unformatted: open": "size 1474560",
    "unformatted: direct read": "EIO",
    "unformatted: direct write": "EIO",
    "unformatted: buffered read": "EIO",
    "unformatted: capacities": "unformatted 2880 512",
    "unformatted: format every track": "ok",
    "formatted since: capacities": "formatted 2880 512",
    "formatted since: direct read": "ok",
    "unformatted, capacity fails: open": "size 0",
    "unformatted, capacity fails: direct read": "short 0",
    "unformatted, capacity fails: format every track": "ok",
    "formatted since, capacity failed: open": "size 0",
    "formatted since, capacity failed: rescanned": "size 1474560",
    "weak: open": "size 1474560",
    "weak: direct read": "ENODATA",
    "weak: the sectors before it": "ok",
    "weak: buffered read": "EIO",
}


def marked(machine, label):
    """The drive's log between the mark `label` and the next mark."""
    lines, inside = [], False
    for line in drivelog(machine):
        if line.startswith("## "):
            inside = line == f"## {label}"
        elif inside:
            lines.append(line)
    return lines


def scenario_states(machine):
    """Each state of the drive as user space meets it, against STATES, with
    an unformatted medium formatted through SG_IO (FORMAT UNIT, a side of a
    cylinder at a time): the kernel keeps the size 0 it read before until
    the device is rescanned. And
    how often the kernel sends one request again: an unformatted medium's
    read six times, a weak sector's direct read once. A buffered read of the
    weak sector's track is tried twice (an earlier measurement said three times): the
    read-ahead of its pages, then the one page that holds it."""
    media = Media(machine, first=pattern_image(92), second=pattern_image(93), protected=pattern_image(94),
                  blank=filled_image(0))
    boot(machine, media)
    seen = {}
    for note in machine.notes:
        label, _, result = note.partition(": ")
        if label in ("no medium", "formatted", "removed while open", "changed while open", "protected at insert",
                     "tab set while open", "unformatted", "unformatted, capacity fails", "weak", "formatted since",
                     "formatted since, capacity failed"):
            label, _, result = note.rpartition(": ")
        seen[label] = result
    for label, want in STATES.items():
        machine.expect(seen.get(label) == want, f"{label}: {seen.get(label)!r}, expected {want!r}")
    tries = {
        "unformatted: direct read": (r"READ\(10\) 0\+\d+: 3/30/01", 6),
        "unformatted: direct write": (r"WRITE\(10\) 0\+\d+: 3/31/00", 6),
        "weak: direct read": (r"READ\(10\) 720\+36: 3/11/00 at 725", 1),
        "weak: buffered read": (r"READ\(10\) \d+\+\d+: 3/11/00 at 725", 2),
    }
    for label, (pattern, count) in tries.items():
        sent = [line for line in marked(machine, label) if re.search(pattern, line)]
        machine.expect(len(sent) == count, f"{label}: {len(sent)} commands failed so, expected {count}: "
                       + "; ".join(marked(machine, label)[:12]))


def commands(machine, label):
    """The commands of a step of the drive's log: (arrival, what, when it
    ended), in seconds."""
    found = []
    for line in marked(machine, label):
        match = re.fullmatch(r"(\d+\.\d+) (.*): \S+.* \((\d+) us\)", line)
        if match:
            arrived = float(match.group(1))
            found.append((arrived, match.group(2), arrived + int(match.group(3)) / 1e6))
    return found


# For each step: the commands whose ends are timed, and the time from the end
# of one to the end of the next, in milliseconds.
TIMING = {
    # The next sector, asked for right after the one before it, has begun
    # passing the head by the time the command is taken: a revolution and
    # the sector.
    "sector after sector": ("READ(10)", [211.111]),
    # Two revolutions, and one more waiting for the first sector after the step.
    "cylinder after cylinder": ("READ(10)", [600.0, 600.0]),
    # usb-storage sends the last 8 sectors of the disk one command each:
    # each waits a revolution for its sector.
    "the last track": ("READ(10)", [211.111] * 8),
    # A side takes the wait for the index and one revolution; the next side
    # misses the index by the command's own millisecond, as does the next
    # cylinder by its step.
    "formatting": ("FORMAT UNIT", [400.0, 400.0, 400.0]),
}


def scenario_timing(machine):
    """The timed model through the kernel: what the drive's log says each
    command took from its arrival (a sector from idle: the command's
    millisecond, 500 ms of spin-up, the sector), and from the end of one
    command to the end of the next, which the gaps between commands do not
    change (TIMING); the time user space waited for each step is at least
    what the drive took."""
    media = Media(machine, first=pattern_image(95))
    boot(machine, media)
    idle = [command for command in commands(machine, "idle: one sector") if command[1].startswith("READ")]
    machine.expect([what for _, what, _ in idle] == ["READ(10) 0+1"]
                   and round((idle[0][2] - idle[0][0]) * 1e3, 3) == 512.111,
                   f"a sector from idle: {idle}")
    for label, (kind, gaps) in TIMING.items():
        timed = [command for command in commands(machine, label) if command[1].startswith(kind)]
        ends = [end for _, _, end in timed]
        got = [round((b - a) * 1e3, 3) for a, b in zip(ends, ends[1:])]
        machine.expect(len(got) == len(gaps) and all(abs(g - w) <= 0.002 for g, w in zip(got, gaps)),
                       f"{label}: from end to end {got} ms, expected {gaps}; {[c[1] for c in timed]}")
    for label in ["idle: one sector", "sector after sector", "cylinder after cylinder", "the last track"]:
        steps = [command for command in commands(machine, label) if command[1].startswith("READ")]
        note = next((n for n in machine.notes if n.startswith(label + ": ")), "")
        waited = re.fullmatch(r".*: ok (\d+)", note)
        took = (steps[-1][2] - steps[0][0]) * 1e3 if steps else 0
        machine.expect(waited is not None and int(waited.group(1)) >= took - 1,
                       f"{label}: user space waited {note!r}, the drive took {took:.0f} ms")
        machine.findings.append(f"{label}: the drive took {took:.0f} ms; {note}")


def scenario_capture(machine):
    """Two captures through the menu, the medium changed at the second
    prompt: each clone holds the medium that was in the drive, and the
    transfers of a track are one command each (the last track's last 8
    sectors aside)."""
    first, second = pattern_image(101), pattern_image(102)
    media = Media(machine, files=("cap1.img", "cap2.img"), first=first, second=second)
    boot(machine, media)
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file cap1.img was made OK!\n", "Clone file cap2.img was made OK!\n",
                         absent=["ERROR"])
    expect_calls(machine, "capture")
    expect_clone(machine, "cap1.img", first, "the first medium")
    expect_clone(machine, "cap2.img", second, "the medium changed at the prompt")
    for name, data in (("first", first), ("second", second)):
        expect_medium(machine, media, name, data, "a source, unchanged")
    reads = [line.split(" ", 1)[1] for line in drivelog(machine) if " READ(10) " in line]
    tracks = [f"READ(10) {36 * t}+36: good" for t in range(79)] + ["READ(10) 2844+28: good"] + [
        f"READ(10) {2872 + s}+1: good" for s in range(8)]
    for name in ("cap1.img", "cap2.img"):
        # Each capture: the media check's sector, then a command a track.
        at = next((i for i in range(len(reads)) if reads[i:i + 1 + len(tracks)] == ["READ(10) 0+1: good", *tracks]),
                  None)
        machine.expect(at is not None, f"{name}: the capture's reads were not a command a track")
        if at is not None:
            reads = reads[at + 1 + len(tracks):]


def scenario_write(machine):
    """Two diskettes from a clone file and the copy job's two copies, each
    medium put in at its prompt: every one made OK and holding what it
    should; the temporary clone file gone."""
    clone, source = pattern_image(111), pattern_image(112)
    blanks = {name: filled_image(fill) for name, fill in
              (("first", 0xF6), ("second", 0xE5), ("copy1", 0xF6), ("copy2", 0xE5))}
    media = Media(machine, clone=clone, source=source, **blanks)
    boot(machine, media)
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.floppy(1, 2, "clone.img"), texts.floppy(2, 2, "clone.img"),
                         (texts.made_ok("clone.img"), 2), absent=["ERROR"])
    expect_calls(machine, "write")
    machine.expect_status("copy", 0)
    machine.expect_texts("copy", "Temporary clone-file was made OK!\n", "Floppy 1 of 2     COPY mode\n",
                         "Floppy 2 of 2     COPY mode\n", ("Floppy disk made OK from temporary file\n", 2),
                         absent=["ERROR"])
    expect_calls(machine, "copy")
    machine.expect("left in /tmp: " in machine.notes, f"the temporary clone file was not removed: {machine.notes}")
    for name, want in (("first", clone), ("second", clone), ("source", source), ("copy1", source),
                       ("copy2", source)):
        expect_medium(machine, media, name, want, "as written")


def writing(track):
    """The writer's progress line on track 1 to 80 of a last diskette."""
    return texts.writing(track, True)


WRITE_FAILED = ("\nERROR:one or more sectors had a write-error!\n"
                "Check if floppy is write-protected!\n")
LESS_THAN_80 = "\nERROR:less than 80 tracks were written!\n"


def expect_failed_track(machine, run, track, *absent):
    """The run `run` wrote a last diskette that failed at track `track`,
    with the writer's texts, and ended with exit status 1."""
    machine.expect_status(run, 1)
    machine.expect_texts(run, writing(track) + "ERROR:while writing track to floppy disk\n", WRITE_FAILED,
                         LESS_THAN_80, absent=[f"Writing track {track + 1} of 80", "made OK", *absent])


def offset(track):
    return (track - 1) * TRACK


def scenario_protect(machine):
    """A medium write-protected when it goes in: sd opens it read-only, so
    the writer fails at track 1 with the writer's texts and the medium is
    unchanged; it is captured all the same. The tab slid while track 20 is
    being written: the drive refuses the write (EREMOTEIO), the writer
    reports it, and the medium holds the 19 tracks before it."""
    clone, locked, target = pattern_image(121), pattern_image(122), filled_image(0xF6)
    media = Media(machine, clone=clone, files=("cap.img",), locked=locked, target=target)
    boot(machine, media)
    expect_failed_track(machine, "write", 1)
    # The claim's open for writing, then the first track's own.
    expect_calls(machine, "write", "open for writing: EROFS", "open for writing: EROFS")
    expect_medium(machine, media, "locked", locked, "protected, unchanged")
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file cap.img was made OK!\n", absent=["ERROR"])
    expect_clone(machine, "cap.img", locked, "the protected medium")
    expect_failed_track(machine, "slid", 20)
    expect_calls(machine, "slid", f"pwrite {TRACK} at {offset(20)}: EREMOTEIO")
    expect_medium(machine, media, "target", clone[:offset(20)] + target[offset(20):],
                  "the 19 tracks written before the tab was slid, the rest as it was")


def scenario_nomedium(machine):
    """No medium: every open gives ENOMEDIUM, the writer and the capture say
    "ERROR:problem reading floppy disk", and a medium put in at the next
    prompt is captured. Pulled out while track 20 is on its way: the
    capture keeps the 19 tracks read, the writer reports the failed track
    and the medium holds the 19 tracks written."""
    clone, late, target = pattern_image(131), pattern_image(132), filled_image(0xF6)
    media = Media(machine, clone=clone, files=("cap.img", "pulled.img"), late=late, target=target)
    boot(machine, media)
    machine.expect_status("write", 1)
    machine.expect_texts("write", "Clone file: clone.img\nERROR:problem reading floppy disk\n",
                         absent=["Writing track"])
    # The claim's open, the media check's, and the writer's question after
    # its report whether an unformatted medium is in.
    expect_calls(machine, "write", "open for writing: ENOMEDIUM", "open O_RDONLY: ENOMEDIUM",
                 "open O_RDONLY: ENOMEDIUM")
    machine.expect_status("capture", 1)  # a failed job in the run
    machine.expect_texts("capture", "Running...\nERROR:problem reading floppy disk\n",
                         "Clone file cap.img was made OK!\n")
    machine.expect("cap.img absent" in machine.notes, f"the failed capture left a clone file: {machine.notes}")
    expect_clone(machine, "cap.img", late, "the medium put in late")
    machine.expect_status("midcapture", 1)
    machine.expect_texts("midcapture", texts.reading(20, "pulled.img"),
                         "\n\nERROR:one or more sectors had a read-error!\n",
                         absent=[texts.reading(21, "pulled.img"), "made OK"])
    expect_calls(machine, "midcapture", f"pread {TRACK} at {offset(20)}: EIO")
    expect_clone(machine, "pulled.img", late[:offset(20)], "the 19 tracks read before the pull")
    expect_failed_track(machine, "midwrite", 20)
    expect_calls(machine, "midwrite", f"pwrite {TRACK} at {offset(20)}: EIO")
    expect_medium(machine, media, "target", clone[:offset(20)] + target[offset(20):],
                  "the 19 tracks written before the pull, the rest as it was")


def scenario_weak(machine):
    """A weak sector in track 41 that never reads: the capture fails at
    track 41 (ENODATA, the sense naming the sector) and keeps the 40 tracks
    before it; a write over such a sector, verify off, is taken and the
    diskette made OK, since nothing reads it back."""
    clone, worn, target = pattern_image(141), pattern_image(142), filled_image(0xF6)
    media = Media(machine, clone=clone, files=("cap.img",), worn=worn, target=target)
    boot(machine, media)
    machine.expect_status("capture", 1)
    machine.expect_texts("capture", texts.reading(41, "cap.img"),
                         "\n\nERROR:one or more sectors had a read-error!\n",
                         absent=[texts.reading(42, "cap.img"), "made OK"])
    expect_calls(machine, "capture", f"pread {TRACK} at {offset(41)}: ENODATA")
    expect_clone(machine, "cap.img", worn[:offset(41)], "the 40 tracks before the weak one")
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.made_ok("clone.img"), absent=["ERROR", "NOTE"])
    expect_medium(machine, media, "target", clone, "written whole")


def scenario_verify(machine):
    """Verify on (ZANTORIX_VERIFY=1) and a weak sector in track 41. Failing
    the first read-back only: the track is written again and reads back,
    the diskette is made OK and a line names track 41 with its two writes.
    Failing every read-back: four writes, then the writer gives up on the
    diskette with the read-back's text."""
    clone = pattern_image(151)
    media = Media(machine, clone=clone, mended=filled_image(0xF6), worn=filled_image(0xE5))
    boot(machine, media)
    machine.expect_status("mended", 0)
    machine.expect_texts("mended", texts.FINISHED + "\n" + texts.made_ok("clone.img")
                         + "NOTE:tracks written more than once: 41 (2 writes)\n", absent=["ERROR"])
    expect_calls(machine, "mended", f"pread {TRACK} at {offset(41)}: ENODATA")
    expect_medium(machine, media, "mended", clone, "written whole")
    machine.expect_status("worn", 1)
    # A write that was taken and then read back wrong is not the tab's
    # doing: no word of it.
    machine.expect_texts("worn", writing(41) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n" + LESS_THAN_80, "ERROR:track 41 could not be read back after it was written; "
                         "the floppy is worn or damaged!\n", absent=["Writing track 42 of 80", "made OK", "write-protected"])
    expect_calls(machine, "worn", *[f"pread {TRACK} at {offset(41)}: ENODATA"] * 4)


def scenario_hang(machine):
    """A command that hangs once: the read of track 21, the write of track
    41. usb-storage gives up on it after its timeout, resets the drive and
    sends it again, which works: the capture and the diskette are made OK,
    though each waited half a minute. A FORMAT UNIT that hangs (sent through
    SG_IO, which sd does not send again) is sent again by the program once
    the host has reset the drive: that diskette is made OK too."""
    first, clone = pattern_image(161), pattern_image(162)
    media = Media(machine, clone=clone, files=("cap.img",), first=first, target=filled_image(0xF6),
                  blank=filled_image(0))
    boot(machine, media)
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file cap.img was made OK!\n", absent=["ERROR"])
    expect_calls(machine, "capture")
    expect_clone(machine, "cap.img", first, "the medium, whole")
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.made_ok("clone.img"), absent=["ERROR"])
    expect_calls(machine, "write")
    expect_medium(machine, media, "target", clone, "written whole")
    machine.expect_status("formatted", 0)
    machine.expect_texts("formatted", texts.made_ok("clone.img"), absent=["ERROR"])
    expect_medium(machine, media, "blank", clone, "formatted and written whole")
    log = drivelog(machine)
    # Each command hung once, and was done when it came again.
    for command in ("READ(10) 720+36", "WRITE(10) 1440+36", "FORMAT UNIT track 20"):
        hung = [i for i, line in enumerate(log) if f" {command}: hangs" in line]
        again = [i for i, line in enumerate(log) if f" {command}: good" in line and hung and i > hung[0]]
        machine.expect(len(hung) == 1 and again, f"{command}: hung at {hung}, done at {again}")
        if len(hung) == 1 and again:
            waited = float(log[again[0]].split()[0]) - float(log[hung[0]].split()[0])
            machine.findings.append(f"{command} hung: sent again {waited:.1f} s later, after "
                                    + "; ".join(line.split(" ", 1)[1] for line in log[hung[0] + 1:again[0]]))
    kernel = machine.files.get("dmesg.txt", b"").decode(errors="replace").splitlines()
    machine.findings += [line for line in kernel if re.search(r"reset|timing out|abort", line)]


def scenario_format(machine):
    """Formatting while writing (ZANTORIX_FORMAT=1) on the drive model. A
    medium never formatted: each cylinder formatted, both sides, just
    before its write; the diskette made OK, the medium the clone, a capture
    of it through the drive the clone too, and READ FORMAT CAPACITIES then
    says formatted. A failed format is a failed track
    with the write's texts: write-protected when it went in (the format's
    open for writing fails) and the tab slid as track 20 is formatted (the
    drive refuses FORMAT UNIT), the 19 tracks before it written. Without
    the setting, a medium never formatted fails its media check, and the
    line after the report names the setting; a capture of it fails so too,
    without the line, which is the writer's."""
    clone, locked = pattern_image(171), pattern_image(172)
    media = Media(machine, clone=clone, files=("back.img",), blank=filled_image(0), locked=locked,
                  target=filled_image(0), fresh=filled_image(0))
    boot(machine, media)
    machine.expect_status("formatted", 0)
    machine.expect_texts("formatted", texts.FINISHED + "\n" + texts.made_ok("clone.img"), absent=["ERROR", "NOTE"])
    # The drive's word that the medium is unformatted stands for the media
    # check's read of the first sector, which is not tried.
    expect_calls(machine, "formatted")
    expect_medium(machine, media, "blank", clone, "formatted and written")
    machine.expect("afterwards: formatted 2880 512" in machine.notes, f"READ FORMAT CAPACITIES: {machine.notes}")
    machine.expect_status("readback", 0)
    expect_clone(machine, "back.img", clone, "the formatted medium read back through the drive")
    # The drive's work for the diskette: each cylinder's two sides, then its write.
    work = [line.split(" ", 1)[1] for line in drivelog(machine) if " FORMAT UNIT " in line or " WRITE(10) " in line]
    want = []
    for cylinder in range(80):
        want += [f"FORMAT UNIT track {cylinder}: good"] * 2
        want += [f"WRITE(10) {36 * cylinder}+36: good"] if cylinder < 79 else [
            "WRITE(10) 2844+28: good"] + [f"WRITE(10) {2872 + s}+1: good" for s in range(8)]
    machine.expect(work[:len(want)] == want, "the formatted write's commands: " + "; ".join(
        f"{got} (expected {expected})" for got, expected in zip(work, want) if got != expected)[:400])
    for run, track in (("protected", 1), ("slid", 20)):
        expect_failed_track(machine, run, track, "NOTE")
    # The claim's open for writing, then the format's own.
    expect_calls(machine, "protected", "open for writing: EROFS", "open for writing: EROFS")
    expect_medium(machine, media, "locked", locked, "write-protected, unchanged")
    expect_calls(machine, "slid")
    expect_medium(machine, media, "target", clone[:offset(20)] + filled_image(0, IMAGE - offset(20)),
                  "the 19 tracks formatted and written before the tab was slid")
    machine.expect(any(line.endswith("FORMAT UNIT track 19: 7/27/00") for line in drivelog(machine)),
                   "the drive never refused the format of track 20")
    machine.expect_status("plain", 1)
    machine.expect_texts("plain", "Clone file: clone.img\nERROR:problem reading floppy disk\n"
                         + texts.NOT_FORMATTED + "\n", absent=["Writing track"])
    machine.expect_status("capture", 1)
    machine.expect_texts("capture", "Running...\nERROR:problem reading floppy disk\n",
                         absent=["Reading track", "NOTE"])
    machine.expect("cap.img absent" in machine.notes, f"the failed capture left a clone file: {machine.notes}")


SCENARIOS = {
    "ufi_states": scenario_states,
    "ufi_states_bulkonly": scenario_states,
    "ufi_timing": scenario_timing,
    "ufi_capture": scenario_capture,
    "ufi_capture_bulkonly": scenario_capture,
    "ufi_write": scenario_write,
    "ufi_write_bulkonly": scenario_write,
    "ufi_protect": scenario_protect,
    "ufi_nomedium": scenario_nomedium,
    "ufi_weak": scenario_weak,
    "ufi_verify": scenario_verify,
    "ufi_hang": scenario_hang,
    "ufi_format": scenario_format,
    "ufi_format_bulkonly": scenario_format,
}

if __name__ == "__main__":
    sys.exit(vmtest.main(sys.argv, SCENARIOS, __doc__))
