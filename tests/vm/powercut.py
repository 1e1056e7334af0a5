#!/usr/bin/env python3
"""Cuts the power of a QEMU machine the moment zantorix says "made OK", and
looks at what is left on the disk, as a person finds it after the power
comes back.

    powercut.py run WORKDIR SCENARIO     one machine, one scenario, checked here
    powercut.py list                     the scenarios, one a line (CTest's list)

(`vmtest.py prepare` makes the kernel and the initramfs.)

Drive A is a virtio disk, /dev/vda, holding a diskette's image; drive B,
/dev/vdb, is a stick with a file system that the host made (FAT32, ext4 or
xfs) and the guest mounts. The guest captures drive A into clone files on
the stick and, when the program prints the last "made OK", asks the host to
cut the power: the host kills QEMU with SIGKILL, so nothing that the guest
kernel held in memory reaches the image, and nothing is unmounted. The host
then reads the stick's image with the file system's own tools (mtools;
e2fsck for the journal, then debugfs; a loop mount that replays xfs's log)
and compares each clone file with the diskette. The write scenario cuts the
power at "Floppy disk made OK" of a write onto drive A, and compares drive
A's image with the clone.

Exit status: 0 passed, 1 failed, 77 skipped (no QEMU, kernel, drivers or the
file system's tools; xfs: not root, or no loop device).
"""

import os
import shutil
import subprocess
import sys
import tempfile

import vmtest
from vmtest import IMAGE, filled_image, first_difference, pattern_image

MIB = 1 << 20
# mtools refuses a FAT whose geometry it does not expect, which a plain image
# file has none of.
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")


PACKAGES = {"mkfs.fat": "dosfstools", "mcopy": "mtools", "mdir": "mtools", "mkfs.ext4": "e2fsprogs",
            "e2fsck": "e2fsprogs", "debugfs": "e2fsprogs", "mkfs.xfs": "xfsprogs",
            "losetup": "util-linux", "mount": "mount"}


def need(machine, filesystem, *tools):
    """Skips unless the guest has the file system's modules and the host the
    tools that make and read it."""
    listed = os.path.join(machine.workdir, "filesystems")
    if filesystem not in (open(listed).read().split() if os.path.exists(listed) else []):
        vmtest.skip(f"the kernel's modules have no {filesystem}")
    for name in tools:
        if not shutil.which(name):
            vmtest.skip(f"no {name} on the host (Debian package {PACKAGES.get(name, name)})")


def tool(*command, env=None):
    result = subprocess.run(command, capture_output=True, env=env, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit status {result.returncode}: "
                           + (result.stderr or result.stdout).decode(errors="replace").strip())
    return result.stdout


def stick(machine, name, size):
    """An empty image file of `size` bytes for the stick; its path."""
    path = machine.image(name, b"")
    os.truncate(path, size)
    return path


def boot(machine, source, stickpath):
    """Runs the machine, drive A holding `source`, the stick as drive B, until
    the guest asks for the power cut."""
    buses = os.path.join(machine.workdir, "buses")
    if "virtio" not in (open(buses).read().split() if os.path.exists(buses) else []):
        vmtest.skip("the kernel's modules have no virtio disk driver")
    a = machine.image("a.img", source)
    machine.run(f"if=virtio,format=raw,file={a}", f"if=virtio,format=raw,file={stickpath}",
                bus="virtio")


def cut(machine, text):
    """True when the guest asked for the power cut at `text`; the stick is
    looked at only then."""
    if machine.failures:
        return False
    machine.expect(machine.cut == text, f"the power was cut at {machine.cut!r}, expected {text!r}")
    machine.findings.append(f"from the scenario's start to the cut: {machine.times.get('scenario', 0):.1f} s")
    return machine.cut == text


def expect_clone(machine, name, got, want):
    if got is None:
        machine.failures.append(f"{name} is gone after the power cut")
        return
    problem = first_difference(got, want)
    machine.expect(problem is None, f"{name} after the power cut: {problem}")


# ---------------------------------------------------------------- reading the stick

def fat_file(path, name):
    """The bytes of the file `name` in the FAT image's root folder as mtools
    finds it, or None."""
    with tempfile.TemporaryDirectory(dir=os.path.dirname(path)) as place:
        out = os.path.join(place, "file")
        result = subprocess.run(["mcopy", "-n", "-i", path, f"::{name}", out], capture_output=True,
                                env=MTOOLS_ENV, check=False)
        return open(out, "rb").read() if result.returncode == 0 and os.path.exists(out) else None


def fat_listing(path):
    return tool("mdir", "-a", "-i", path, "::", env=MTOOLS_ENV).decode(errors="replace")


def ext4_file(path, name):
    """The bytes of `name` once the journal is replayed, as a mount would."""
    tool("e2fsck", "-E", "journal_only", "-y", path)
    with tempfile.TemporaryDirectory(dir=os.path.dirname(path)) as place:
        out = os.path.join(place, "file")
        tool("debugfs", "-R", f"dump /{name} {out}", path)
        return open(out, "rb").read() if os.path.exists(out) and os.path.getsize(out) else None


def xfs_file(machine, path, name):
    """The bytes of `name` on the xfs image, mounted read-only through a loop
    device of its own: the kernel replays the log first, as at any mount."""
    if os.geteuid() != 0:
        vmtest.skip("replaying xfs's log needs a loop mount, as root")
    try:
        loop = tool("losetup", "-f", "--show", path).decode().strip()
    except RuntimeError as problem:
        vmtest.skip(f"no loop device: {problem}")
    place = tempfile.mkdtemp(dir=machine.rundir)
    try:
        result = subprocess.run(["mount", "-t", "xfs", "-o", "ro", loop, place],
                                capture_output=True, check=False)
        if result.returncode != 0:
            vmtest.skip("the host cannot mount xfs: "
                        + result.stderr.decode(errors="replace").strip())
        try:
            file = os.path.join(place, name)
            return open(file, "rb").read() if os.path.exists(file) else None
        finally:
            subprocess.run(["umount", place], check=False)
    finally:
        subprocess.run(["losetup", "-d", loop], check=False)
        os.rmdir(place)


# ---------------------------------------------------------------- scenarios
#
# The guest half of each is guest/NAME.sh.

def scenario_fat_label(machine):
    """A FAT32 stick with a volume label (clusters of 512 bytes, as mkfs.fat
    makes them on 64 MB), eight captures one after another: disk1.img to
    disk8.img. Each name takes two folder entries (a long name
    for its lower case, and the short one), after the label's: disk8.img's
    long-name entry is the last of the folder's first sector, its short entry
    the first of the next. The power is cut at the eighth "made OK": all
    eight are there, each the diskette."""
    need(machine, "vfat", "mkfs.fat", "mcopy", "mdir")
    source = pattern_image(41)
    path = stick(machine, "stick.img", 64 * MIB)
    tool("mkfs.fat", "-F", "32", "-n", "ZANTORIX", path)
    boot(machine, source, path)
    if not cut(machine, "Clone file disk8.img was made OK!"):
        return
    machine.findings.append("the stick's folder after the cut:\n" + fat_listing(path))
    for n in range(1, 9):
        expect_clone(machine, f"disk{n}.img", fat_file(path, f"disk{n}.img"), source)


# The root folder of a stick that holds 15 clone files with long names
# already: 14 of three entries and one of four, 46 entries; the new name's
# three entries are then 46 and 47, at the end of the folder's third sector,
# and 48, the first of its fourth, in the same cluster of 4 KB. (On the
# labelled stick, with clusters of one sector, disk8.img's short entry is in
# a cluster that the folder takes on for it.)
FULL_FOLDER = [f"Master-Disk-{n:02}.img" for n in range(1, 15)] + ["Master-Disk-15-second-copy.img"]
LONG_NAME = "Clone-Of-Master-Disk.img"


def scenario_fat_long(machine):
    """A FAT32 stick (clusters of 4 KB) whose root folder holds 15 files with
    long names: a capture into /mnt/stick/Clone-Of-Master-Disk.img (an
    absolute name), the power cut at its "made OK"."""
    need(machine, "vfat", "mkfs.fat", "mcopy", "mdir")
    source = pattern_image(42)
    path = stick(machine, "stick.img", 300 * MIB)
    tool("mkfs.fat", "-F", "32", "-s", "8", path)
    small = machine.image("small.img", b"an older clone file\n")
    for name in FULL_FOLDER:
        tool("mcopy", "-i", path, small, f"::{name}", env=MTOOLS_ENV)
    boot(machine, source, path)
    if not cut(machine, f"Clone file /mnt/stick/{LONG_NAME} was made OK!"):
        return
    machine.findings.append("the stick's folder after the cut:\n" + fat_listing(path))
    expect_clone(machine, LONG_NAME, fat_file(path, LONG_NAME), source)
    for name in FULL_FOLDER:
        expect_clone(machine, name, fat_file(path, name), b"an older clone file\n")


def scenario_ext4(machine):
    """An ext4 stick: a capture into stick/clone.img (a name with a folder),
    the power cut at its "made OK"."""
    need(machine, "ext4", "mkfs.ext4", "e2fsck", "debugfs")
    source = pattern_image(43)
    path = stick(machine, "stick.img", 32 * MIB)
    tool("mkfs.ext4", "-q", "-F", path)
    boot(machine, source, path)
    if not cut(machine, "Clone file stick/clone.img was made OK!"):
        return
    expect_clone(machine, "clone.img", ext4_file(path, "clone.img"), source)


def scenario_xfs(machine):
    """An xfs stick: a capture into clone.img in its root, the power cut at
    its "made OK". (mkfs.xfs makes nothing smaller than 300 MB; the image is
    sparse.)"""
    need(machine, "xfs", "mkfs.xfs", "losetup", "mount")
    source = pattern_image(44)
    path = stick(machine, "stick.img", 300 * MIB)
    tool("mkfs.xfs", "-q", "-f", path)
    boot(machine, source, path)
    if not cut(machine, "Clone file clone.img was made OK!"):
        return
    expect_clone(machine, "clone.img", xfs_file(machine, path, "clone.img"), source)


def scenario_write(machine):
    """A write onto drive A, the power cut at "Floppy disk made OK": drive
    A's image is the clone. (Here drive B carries the clone file in.)"""
    clone = pattern_image(45)
    carrier = machine.image("carrier.img", clone)
    boot(machine, filled_image(0xF6), carrier)
    if not cut(machine, "Floppy disk made OK from the clone file: clone.img"):
        return
    machine.expect_image("a.img", clone, "drive A after the power cut")


SCENARIOS = {
    "powercut_fat_label": scenario_fat_label,
    "powercut_fat_long": scenario_fat_long,
    "powercut_ext4": scenario_ext4,
    "powercut_xfs": scenario_xfs,
    "powercut_write": scenario_write,
}

if __name__ == "__main__":
    sys.exit(vmtest.main(sys.argv, SCENARIOS, __doc__))
