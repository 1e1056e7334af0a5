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


def scenario_attach(machine):
    """The drive attaches, and its medium reads and writes whole."""
    first = pattern_image(91)
    media = Media(machine, first=first)
    boot(machine, media)
    machine.expect(f"sha256 {vmtest.sha256(first)}" in machine.notes, f"notes: {machine.notes}")
    machine.findings += drivelog(machine)[:80]


# What Linux 6.1 shows user space of a USB floppy drive in each state
# (shared/ufi-notes.md), and so what the model must bring about through the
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
    weak sector's track is tried twice (the notes say three times): the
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


SCENARIOS = {
    "ufi_attach": scenario_attach,
    "ufi_states": scenario_states,
    "ufi_states_bulkonly": scenario_states,
    "ufi_timing": scenario_timing,
    "ufi_capture": scenario_capture,
    "ufi_capture_bulkonly": scenario_capture,
    "ufi_write": scenario_write,
    "ufi_write_bulkonly": scenario_write,
}

if __name__ == "__main__":
    sys.exit(vmtest.main(sys.argv, SCENARIOS, __doc__))
