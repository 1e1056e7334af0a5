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
    file's."""

    def __init__(self, machine, clone=b"", **media):
        self.machine = machine
        self.slots = {name: index + 1 for index, name in enumerate(media)}
        data = clone.ljust(IMAGE, b"\0")
        for content in media.values():
            data += content.ljust(IMAGE, b"\0")
        data += filled_image(0, 4 * IMAGE)  # slots for the guest's files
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


def drivelog(machine):
    return machine.files.get("ufi.log", b"").decode(errors="replace").splitlines()


def scenario_attach(machine):
    """The drive attaches, and its medium reads and writes whole."""
    first = pattern_image(91)
    media = Media(machine, first=first)
    boot(machine, media)
    machine.expect(f"sha256 {vmtest.sha256(first)}" in machine.notes, f"notes: {machine.notes}")
    machine.findings += drivelog(machine)[:80]


SCENARIOS = {
    "ufi_attach": scenario_attach,
}

if __name__ == "__main__":
    sys.exit(vmtest.main(sys.argv, SCENARIOS, __doc__))
