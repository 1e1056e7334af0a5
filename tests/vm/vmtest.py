#!/usr/bin/env python3
"""Runs zantorix against the Linux floppy driver (floppy.ko) in a QEMU machine.

    vmtest.py prepare WORKDIR ZANTORIX [SHIM [TOOL...]]
                                         kernel and initramfs into WORKDIR
    vmtest.py run WORKDIR SCENARIO       one machine, one scenario, checked here
    vmtest.py list                       the scenarios, one a line (CTest's list)

The machine is a plain PC (i440FX, its ISA floppy controller) under TCG,
booting the host's Debian kernel with an initramfs of busybox, floppy.ko, the
program and its shared libraries. Drive A is /dev/fd0 as the driver gives it.
Drive B (/dev/fd1) carries clone files in and out. The guest's scenario script
talks to this script over a second serial port (see guest/lib.sh); the QEMU
monitor changes diskettes while the program waits at a prompt. Every check is
made here, after the machine has ended, on the image files and on the
program's output and exit status.

Each run leaves its images, the program's outputs, the kernel's console and
QEMU's messages in WORKDIR/runs/SCENARIO for a look after a failure.

usbtest.py runs the same machines with drive A on a USB floppy drive (the
drivers of BUS_DRIVERS, the Machine's bus); powercut.py cuts their power at
"made OK" (@@CUT) and reads what a stick's file system (FS_DRIVERS) kept.

Exit status: 0 passed, 1 failed, 77 skipped (no QEMU, kernel or floppy.ko).
"""

import fcntl
import gzip
import hashlib
import io
import lzma
import os
import random
import re
import select
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
QEMU = "qemu-system-x86_64"
IMAGE = 1474560  # 2,880 sectors of 512 bytes
IMAGE_288 = 2949120
GUEST_PATTERN = b"zantorix 2.88\n"  # what `yes` repeats for a clone made in the guest
BOOT_LIMIT = 120  # seconds from start to the guest's first word
RUN_LIMIT = 400  # seconds for a whole machine
# struct flock on x86-64 (type, whence, start, length, pid), and Linux's
# F_OFD_GETLK, which Python's fcntl module does not name.
FLOCK = "hhqqi4x"
F_OFD_GETLK = 36

sys.path.insert(0, os.path.join(HERE, "..", "common"))
import texts  # noqa: E402  (the program's texts)


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


# ---------------------------------------------------------------- preparing

def find_kernel():
    """The kernel to boot and its floppy.ko: ZANTORIX_VM_KERNEL names a
    version, else the newest /boot/vmlinuz-* whose modules hold floppy.ko."""
    wanted = os.environ.get("ZANTORIX_VM_KERNEL")
    versions = [wanted] if wanted else sorted(
        (name[len("vmlinuz-"):] for name in os.listdir("/boot") if name.startswith("vmlinuz-")),
        reverse=True) if os.path.isdir("/boot") else []
    for version in versions:
        kernel = f"/boot/vmlinuz-{version}"
        if not os.path.isfile(kernel):
            continue
        module = find_floppy_module(version)
        if module:
            return version, kernel, module
    return None


def find_floppy_module(version):
    try:
        path = subprocess.run(["modinfo", "-k", version, "-n", "floppy"], capture_output=True,
                              text=True, check=False).stdout.strip()
    except FileNotFoundError:
        path = ""
    if path and os.path.isfile(path):
        return path
    root = f"/lib/modules/{version}"
    for directory, _, files in os.walk(root):
        for name in files:
            if re.fullmatch(r"floppy\.ko(\.xz|\.zst|\.gz)?", name):
                return os.path.join(directory, name)
    return None


# Drive A as a removable SCSI disk: the drivers that each bus needs, and the
# carrier of clone files in and out (drive B there), a virtio disk, /dev/vda.
# Their dependencies are found with modinfo and loaded first.
BUS_DRIVERS = {
    "usb": ("xhci-pci", "usb-storage", "sd_mod", "virtio_pci", "virtio_blk"),
    "scsi": ("virtio_pci", "virtio_scsi", "sd_mod", "virtio_blk"),
    # Drive A a virtio disk too (/dev/vda, drive B /dev/vdb): the power-cut
    # machines, where what matters is the file system on drive B.
    "virtio": ("virtio_pci", "virtio_blk"),
    # Drive A the UFI drive model (ufitest.py) on FunctionFS, behind the
    # guest's own USB host controller in software (dummy_hcd): /dev/sda.
    "ufi": ("dummy_hcd", "libcomposite", "usb_f_fs", "usb-storage", "sd_mod", "virtio_pci", "virtio_blk"),
}
# File systems that a scenario mounts (guest/init's loaddrivers fs-NAME). The
# checksum that ext4 and xfs ask the crypto layer for by name is loaded
# first: the guest has no modprobe to fetch it.
FS_DRIVERS = {
    "vfat": ("vfat", "nls_cp437", "nls_ascii"),  # the codepage and iocharset Debian builds in by name
    "ext4": ("crc32c_generic", "ext4"),
    "xfs": ("crc32c_generic", "xfs"),
}
# usb-storage waits a second for a new device to settle, by default.
MODULE_OPTIONS = {"usb-storage": "delay_use=0"}
# Other drivers a scenario loads itself (guest/init's loaddrivers NAME): the
# FAT file system of a mounted diskette, with the character sets that vfat
# asks for by default (codepage 437, iocharset ascii, utf8).
GUEST_MODULES = {"vfat": ("vfat", "nls_cp437", "nls_ascii", "nls_utf8")}


def modinfo(version, *arguments):
    try:
        return subprocess.run(["modinfo", "-k", version, *arguments], capture_output=True,
                              text=True, check=False).stdout.strip()
    except FileNotFoundError:
        return ""


def module_order(version, roots):
    """(name, path) of the modules `roots` and of all they depend on, each
    after its dependencies; None when one is missing."""
    order, seen = [], set()

    def visit(name):
        if name.replace("-", "_") in seen:
            return True
        seen.add(name.replace("-", "_"))
        for dependency in filter(None, modinfo(version, "-F", "depends", name).split(",")):
            if not visit(dependency):
                return False
        path = modinfo(version, "-n", name)
        if not path or not os.path.isfile(path):
            return False
        order.append((name, path))
        return True

    return order if all(visit(root) for root in roots) else None


def read_module(path):
    data = open(path, "rb").read()
    if path.endswith(".xz"):
        return lzma.decompress(data)
    if path.endswith(".gz"):
        return gzip.decompress(data)
    if path.endswith(".zst"):
        result = subprocess.run(["zstd", "-dc", path], capture_output=True, check=True)
        return result.stdout
    return data


def extract_vmlinux(bzimage):
    """The plain ELF kernel inside a bzImage, or None. Under TCG a kernel that
    needs no decompression boots in about half the time, and QEMU starts an
    ELF vmlinux through its PVH entry point."""
    data = open(bzimage, "rb").read()
    if len(data) < 0x250 or data[0x202:0x206] != b"HdrS":
        return None
    setup_sects = data[0x1F1] or 4
    payload_offset = int.from_bytes(data[0x248:0x24C], "little")
    payload_length = int.from_bytes(data[0x24C:0x250], "little")
    start = (setup_sects + 1) * 512 + payload_offset
    payload = data[start:start + payload_length]
    try:
        if payload.startswith(b"\xfd7zXZ\x00"):
            kernel = lzma.LZMADecompressor().decompress(payload)
        elif payload.startswith(b"\x1f\x8b"):
            kernel = gzip.GzipFile(fileobj=io.BytesIO(payload)).read()
        elif payload.startswith(b"\x28\xb5\x2f\xfd") and shutil.which("zstd"):
            kernel = subprocess.run(["zstd", "-dc"], input=payload, capture_output=True,
                                    check=True).stdout
        else:
            return None
    except (lzma.LZMAError, OSError, EOFError, subprocess.CalledProcessError):
        return None
    return kernel if kernel.startswith(b"\x7fELF") else None


class Cpio:
    """An initramfs in the "newc" cpio format, written without any tool."""

    def __init__(self):
        self.parts = []
        self.inode = 1
        self.folders = set()

    def add(self, name, mode, data=b"", rdev=(0, 0)):
        name = name.lstrip("/")
        header = "070701" + "".join(f"{value:08x}" for value in (
            self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
            len(name) + 1, 0))
        self.inode += 1
        entry = header.encode() + name.encode() + b"\0"
        entry += b"\0" * (-len(entry) % 4)
        entry += data + b"\0" * (-len(data) % 4)
        self.parts.append(entry)

    def directory(self, name):
        self.add(name, stat.S_IFDIR | 0o755)
        self.folders.add(name.strip("/"))

    def file(self, name, data, mode=0o755):
        self.add(name, stat.S_IFREG | mode, data)

    def placed(self, path, data, mode=0o755):
        """A file, with the folders on its path that the archive lacks."""
        parents = os.path.dirname(path).strip("/").split("/")
        for depth in range(1, len(parents) + 1):
            folder = "/".join(parents[:depth])
            if folder and folder not in self.folders:
                self.directory(folder)
        self.file(path.lstrip("/"), data, mode)

    def bytes(self):
        self.add("TRAILER!!!", 0)
        return b"".join(self.parts)


def is_static(path):
    """True when the ELF file asks for no program interpreter (PT_INTERP)."""
    data = open(path, "rb").read(65536)
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return False
    phoff = int.from_bytes(data[0x20:0x28], "little")
    phentsize = int.from_bytes(data[0x36:0x38], "little")
    phnum = int.from_bytes(data[0x38:0x3A], "little")
    for index in range(phnum):
        entry = phoff + index * phentsize
        if int.from_bytes(data[entry:entry + 4], "little") == 3:
            return False
    return True


def shared_libraries(program):
    """Paths of the libraries and the loader that the program needs, as ldd
    names them."""
    output = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    paths = []
    for line in output.splitlines():
        match = re.search(r"(/\S+)\s+\(0x", line)
        if match:
            paths.append(match.group(1))
    return paths


def prepare(workdir, program, shim=None, *tools):
    """The initramfs: busybox, the program with its libraries, the guest's
    scripts, floppy.ko, and where they are found the drivers of each bus in
    BUS_DRIVERS (/modules/BUS lists them in load order, one "NAME OPTIONS"
    a line). `shim`, a library to preload into the program, goes in as
    /lib/shim.so; each of `tools`, a program, into /bin."""
    # A skipped preparation must not leave an older initramfs for the runs.
    try:
        os.remove(os.path.join(workdir, "initramfs.cpio"))
    except FileNotFoundError:
        pass
    if not shutil.which(QEMU):
        skip(f"{QEMU} is not installed (Debian package qemu-system-x86)")
    found = find_kernel()
    if not found:
        skip("no /boot/vmlinuz-* with floppy.ko in its modules (Debian package linux-image-amd64)")
    version, bzimage, module = found
    busybox = next((path for path in ("/bin/busybox", shutil.which("busybox"))
                    if path and os.path.isfile(path) and is_static(path)), None)
    if not busybox:
        skip("no statically linked busybox (Debian package busybox-static)")
    os.makedirs(workdir, exist_ok=True)

    # The kernel, decompressed once and kept while its source is unchanged.
    source = os.stat(bzimage)
    stamp = f"{bzimage} {source.st_size} {source.st_mtime_ns}\n"
    kernel = os.path.join(workdir, "vmlinux")
    stampfile = kernel + ".source"
    if not (os.path.exists(kernel) and os.path.exists(stampfile)
            and open(stampfile).read() == stamp):
        plain = extract_vmlinux(bzimage)
        temporary = kernel + f".{os.getpid()}"
        if plain is None:
            shutil.copyfile(bzimage, temporary)
        else:
            open(temporary, "wb").write(plain)
        os.replace(temporary, kernel)
        open(stampfile, "w").write(stamp)

    archive = Cpio()
    for directory in ("bin", "dev", "guest", "lib", "lib64", "proc", "sys", "tmp"):
        archive.directory(directory)
    archive.add("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))
    archive.file("bin/busybox", open(busybox, "rb").read())
    archive.file("bin/zantorix", open(program, "rb").read())
    libraries = []
    for binary in (program, shim, *tools):
        if binary and not is_static(binary):
            libraries += shared_libraries(binary)
    for library in dict.fromkeys(libraries):
        archive.placed(library, open(os.path.realpath(library), "rb").read())
    archive.file("floppy.ko", read_module(module), 0o644)
    if shim:
        archive.file("lib/shim.so", open(shim, "rb").read())
    for tool in tools:
        archive.file(f"bin/{os.path.basename(tool)}", open(tool, "rb").read())
    buses = []
    archive.directory("modules")
    packed = set()

    def pack(name, path):
        """A module, once, however many lists name it."""
        if name not in packed:
            archive.file(f"modules/{name}.ko", read_module(path), 0o644)
            packed.add(name)

    def packlist(listname, roots, options, missing):
        """The modules that `roots` need, in load order, and their list for
        the guest's init, each line a module and its options; False, and
        `missing` said, where the kernel has none of them."""
        order = module_order(version, roots)
        if not order:
            print(missing)
            return False
        for name, path in order:
            pack(name, path)
        archive.file(f"modules/{listname}", "".join(
            f"{name} {options.get(name, '')}".rstrip() + "\n" for name, _ in order).encode(), 0o644)
        return True

    for bus, roots in {**BUS_DRIVERS, **GUEST_MODULES}.items():
        if packlist(bus, roots, MODULE_OPTIONS, f"no drivers for {bus} in the kernel's modules: its scenarios skip"):
            buses.append(bus)
    filesystems = [name for name, roots in FS_DRIVERS.items()
                   if packlist(f"fs-{name}", roots, {}, f"no module for the file system {name}: its scenarios skip")]
    archive.file("init", open(os.path.join(HERE, "guest", "init"), "rb").read())
    for name in sorted(os.listdir(os.path.join(HERE, "guest"))):
        if name.endswith(".sh"):
            archive.file(f"guest/{name}", open(os.path.join(HERE, "guest", name), "rb").read(),
                         0o644)
    temporary = os.path.join(workdir, f"initramfs.cpio.{os.getpid()}")
    open(temporary, "wb").write(archive.bytes())
    os.replace(temporary, os.path.join(workdir, "initramfs.cpio"))
    open(os.path.join(workdir, "kernel-version"), "w").write(version + "\n")
    open(os.path.join(workdir, "buses"), "w").write("".join(f"{bus}\n" for bus in buses))
    open(os.path.join(workdir, "filesystems"), "w").write("".join(f"{name}\n" for name in filesystems))
    kind = "ELF vmlinux" if open(kernel, "rb").read(4) == b"\x7fELF" else "bzImage"
    open(os.path.join(workdir, "program"), "w").write(os.path.abspath(program) + "\n")
    print(f"kernel {version} ({kind}), module {module}, program {program}")


# ---------------------------------------------------------------- one machine

def pattern_image(seed, size=IMAGE):
    """Random bytes, each sector opening with its own number: a sector
    misplaced or left over from another diskette is named in a failure."""
    data = bytearray(random.Random(seed).randbytes(size))
    for sector in range(size // 512):
        data[sector * 512:sector * 512 + 16] = f"{seed:>4} s{sector:06d}\n".encode()[:16].ljust(16)
    return bytes(data)


def filled_image(byte, size=IMAGE):
    return bytes([byte]) * size


def first_difference(got, want):
    if len(got) != len(want):
        return f"length {len(got)}, expected {len(want)}"
    for offset in range(0, len(want), 512):
        if got[offset:offset + 512] != want[offset:offset + 512]:
            return f"first different sector {offset // 512}: {got[offset:offset + 16]!r}"
    return None


def untilprompt(link, closing_ends=False):
    """What QEMU's monitor sends on `link` up to its prompt; a monitor that
    closes first is an error, unless `closing_ends` (a command that ends the
    machine)."""
    reply = b""
    while not reply.endswith(b"(qemu) "):
        chunk = link.recv(4096)
        if not chunk:
            if closing_ends:
                break
            raise OSError("monitor closed")
        reply += chunk
    return reply


class Machine:
    """One QEMU run: drives, control port, monitor, and what the guest sent."""

    def __init__(self, workdir, rundir, scenario):
        self.workdir = workdir
        self.rundir = rundir
        self.scenario = scenario
        self.sockets = tempfile.mkdtemp(prefix="zxvm-")  # short paths for AF_UNIX
        self.control_path = os.path.join(self.sockets, "control")
        self.monitor_path = os.path.join(self.sockets, "monitor")
        self.files = {}
        self.status = {}
        self.notes = []
        self.findings = []  # what the host learnt, printed with the result
        self.bus = "floppy"
        self.failures = []
        self.asks = []
        self.done = False
        self.died = False
        self.qemu_status = None
        self.times = {}
        self.cut = None  # what the guest had printed when its power was cut

    def image(self, name, data):
        path = os.path.join(self.rundir, name)
        open(path, "wb").write(data)
        return path

    def read_image(self, name):
        return open(os.path.join(self.rundir, name), "rb").read()

    def command(self, drive_a, drive_b, extra):
        """QEMU's command line. `drive_a` and `drive_b` are -drive options, or
        None for none; self.bus tells the guest which drivers to load (floppy,
        or a key of BUS_DRIVERS, whose devices come in `extra`)."""
        kernel = os.path.join(self.workdir, "vmlinux")
        initramfs = os.path.join(self.workdir, "initramfs.cpio")
        drives = [option for drive in (drive_a, drive_b) if drive for option in ("-drive", drive)]
        # Under TCG q35 boots about 0.4 s sooner; the floppy needs pc's ISA
        # controller.
        machine = "pc" if self.bus == "floppy" else "q35"
        # The guest holds the initramfs twice while it unpacks it (some 23 MB
        # with the drive model's tools): 256 MB leaves room for it to grow.
        return [
            QEMU, "-machine", machine, "-accel", "tcg", "-cpu", "max", "-m", "256", "-smp", "1",
            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-kernel", kernel, "-initrd", initramfs,
            "-append", f"console=ttyS0 panic=-1 quiet loglevel=4 zx.scenario={self.scenario}"
            + (f" zx.bus={self.bus}" if self.bus != "floppy" else ""),
            "-chardev", f"file,id=console,path={os.path.join(self.rundir, 'console.log')}",
            "-serial", "chardev:console",
            "-chardev", f"socket,id=control,path={self.control_path},server=on,wait=on",
            "-serial", "chardev:control",
            "-monitor", f"unix:{self.monitor_path},server,nowait",
            *drives, *extra,
            # A machine that resets or stops unasked says why here.
            "-d", "guest_errors,cpu_reset,unimp", "-D", os.path.join(self.rundir, "qemu-debug.log"),
        ]

    def monitor(self, line):
        """One monitor command; returns its reply without the prompts."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as link:
            link.settimeout(30)
            link.connect(self.monitor_path)
            untilprompt(link)
            link.sendall(line.encode() + b"\n")
            reply = untilprompt(link, closing_ends=True)
        text = reply.decode(errors="replace").replace("\r", "")
        text = text.removesuffix("(qemu) ")
        # The monitor echoes the command line, with terminal sequences.
        return "\n".join(part for part in text.split("\n")[1:]).strip()

    def run(self, drive_a, drive_b, extra=(), on_ask=None, bus="floppy"):
        """Boots the machine and serves the guest until it powers off."""
        self.bus = bus
        started = time.monotonic()
        log = open(os.path.join(self.rundir, "qemu.log"), "wb")
        process = subprocess.Popen(self.command(drive_a, drive_b, extra), stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT)
        try:
            link = self.connect(process, started)
            self.serve(link, process, started, on_ask)
            try:
                process.wait(timeout=max(1, RUN_LIMIT - (time.monotonic() - started)))
            except subprocess.TimeoutExpired:
                self.failures.append("the machine did not power off")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            log.close()
            shutil.rmtree(self.sockets, ignore_errors=True)
        self.times["machine"] = time.monotonic() - started
        # Killed or crashed from outside (the host's OOM killer, a QEMU
        # fault): nothing that the guest did, and worth one more machine.
        self.qemu_status = process.returncode
        self.died = not self.done and process.returncode not in (0, None) and not any(
            failure.startswith("guest:") for failure in self.failures)
        if not self.done:
            self.failures.append(f"the guest never reported the end of its scenario (QEMU's "
                                 f"exit status {process.returncode}); see {self.rundir}/"
                                 "console.log, qemu.log and qemu-debug.log")

    def connect(self, process, started):
        # QEMU waits for this connection before it starts the machine.
        while True:
            if process.poll() is not None:
                raise RuntimeError(f"QEMU ended at once; see {self.rundir}/qemu.log")
            if time.monotonic() - started > 30:
                raise RuntimeError("QEMU opened no control socket within 30 s")
            try:
                link = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                link.connect(self.control_path)
                return link
            except (FileNotFoundError, ConnectionRefusedError):
                link.close()
                select.select([], [], [], 0.02)  # the socket file is not there yet

    def serve(self, link, process, started, on_ask):
        buffer = b""
        pending = None  # (name, length) of a file being received
        with link:
            while True:
                elapsed = time.monotonic() - started
                limit = BOOT_LIMIT if "boot" not in self.times else RUN_LIMIT
                if elapsed > limit:
                    self.failures.append(f"no end of the scenario within {limit} s")
                    return
                ready, _, _ = select.select([link], [], [], 1.0)
                if ready:
                    chunk = link.recv(65536)
                    if not chunk:
                        return
                    buffer += chunk
                elif process.poll() is not None:
                    return
                while True:
                    if pending:
                        name, length = pending
                        if len(buffer) < length:
                            break
                        self.files[name] = buffer[:length]
                        buffer = buffer[length:]
                        pending = None
                        continue
                    if b"\n" not in buffer:
                        break
                    line, buffer = buffer.split(b"\n", 1)
                    text = line.decode(errors="replace").strip("\r")
                    if not text.startswith("@@"):
                        continue
                    word, _, rest = text[2:].partition(" ")
                    if word == "HELLO":
                        self.times["boot"] = time.monotonic() - started
                    elif word == "READY":
                        self.times["drives"] = time.monotonic() - started - self.times.get("boot", 0)
                    elif word == "FILE":
                        name, length = rest.rsplit(" ", 1)
                        pending = (name, int(length))
                    elif word == "RC":
                        name, value = rest.rsplit(" ", 1)
                        self.status[name] = int(value)
                    elif word == "NOTE":
                        self.notes.append(rest)
                    elif word == "FAIL":
                        self.failures.append(f"guest: {rest}")
                    elif word == "ASK":
                        self.asks.append(rest)
                        answer = on_ask(self, rest) if on_ask else "no host action defined"
                        link.sendall((answer + "\n").encode())
                    elif word == "CUT":
                        # The power cut: no flush, no unmount, no shutdown.
                        # What the guest kernel held in memory is lost; what
                        # QEMU had written to the image file stays.
                        process.kill()
                        self.cut = rest
                        self.done = True
                        self.times["scenario"] = time.monotonic() - started - self.times.get(
                            "boot", 0) - self.times.get("drives", 0)
                        process.wait()
                        return
                    elif word == "DONE":
                        self.done = True
                        self.times["scenario"] = time.monotonic() - started - self.times.get(
                            "boot", 0) - self.times.get("drives", 0)
                        return

    # Checks, each adding a failure with what was seen.
    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)

    def output(self, run):
        return self.files.get(f"{run}.out", b"").decode(errors="replace")

    def expect_status(self, run, value):
        self.expect(self.status.get(run) == value,
                    f"{run}: exit status {self.status.get(run)}, expected {value}")

    def expect_texts(self, run, *texts, absent=()):
        out = self.output(run)
        for text in texts:
            count = 1
            if isinstance(text, tuple):
                text, count = text
            self.expect(out.count(text) == count,
                        f"{run}: {text!r} appears {out.count(text)} times, expected {count}")
        for text in absent:
            self.expect(text not in out, f"{run}: {text!r} appears")

    def carried(self, drive_b, name):
        """The bytes of the guest's file NAME, from the run's image `drive_b`
        where the guest put it with todriveb."""
        for note in self.notes:
            match = re.fullmatch(rf"carried {re.escape(name)} in slot (\d+), (\d+) bytes", note)
            if match:
                start = int(match.group(1)) * IMAGE
                return self.read_image(drive_b)[start:start + int(match.group(2))]
        raise RuntimeError(f"the guest never put {name} on drive B")

    def expect_image(self, name, want, what):
        problem = first_difference(self.read_image(name), want)
        self.expect(problem is None, f"{name} ({what}): {problem}")


# ---------------------------------------------------------------- scenarios
#
# Each returns after the machine has run and every check has been made. The
# guest half of each is guest/NAME.sh.

def floppy(path, readonly=False, index=0):
    return f"if=floppy,index={index},format=raw,file={path}" + (",readonly=on" if readonly else "")


def media_changer(images):
    """Answers "@@ASK change floppy0 NAME": puts the run's image NAME into
    drive A through the monitor."""
    def on_ask(machine, request):
        words = request.split()
        if len(words) != 3 or words[0] != "change" or words[2] not in images:
            return f"unknown request {request!r}"
        reply = machine.monitor(f"change {words[1]} {images[words[2]]} raw")
        return "OK" if reply == "" else f"monitor said {reply!r}"
    return on_ask


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def scenario_capture(machine):
    """A diskette is captured into a clone file; the clone goes out on drive
    B and must equal the diskette. Then the diskette is swapped at the next
    prompt and captured again: the second clone must hold the new diskette,
    not what the driver or the page cache kept of the first."""
    first, second = pattern_image(1), pattern_image(2)
    a = machine.image("a.img", first)
    machine.image("second.img", second)
    b = machine.image("b.img", filled_image(0))
    machine.run(floppy(a), floppy(b, index=1),
                on_ask=media_changer({"second.img": os.path.join(machine.rundir, "second.img")}))
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file clone1.img was made OK!",
                         "Clone file clone2.img was made OK!", absent=["ERROR"])
    machine.expect("clone1.img exists, 1474560 bytes" in " ".join(machine.notes),
                   f"clone1.img not 1,474,560 bytes: {machine.notes}")
    machine.expect_image("b.img", first, "clone1.img copied out, must equal the first diskette")
    machine.expect_image("a.img", first, "the source, must be unchanged")
    machine.expect_image("second.img", second, "the second source, must be unchanged")
    want = f"sha256 clone2.img {sha256(second)}"
    machine.expect(want in machine.notes,
                   f"clone2.img is not the second diskette: {machine.notes}"
                   + (" (it is the first one)" if f"sha256 clone2.img {sha256(first)}"
                      in machine.notes else ""))


def scenario_twocopies(machine):
    """Two diskettes from one clone file, the second put in drive A at the
    second insert prompt through the QEMU monitor."""
    clone = pattern_image(3)
    a = machine.image("first.img", filled_image(0xF6))
    machine.image("second.img", filled_image(0xE5))
    b = machine.image("clone.img", clone)
    machine.run(floppy(a), floppy(b, index=1),
                on_ask=media_changer({"second.img": os.path.join(machine.rundir, "second.img")}))
    machine.expect_status("write", 0)
    machine.expect_texts("write", (texts.INSERT_FLOPPY, 2), texts.floppy(1, 2, "clone.img"),
                         texts.floppy(2, 2, "clone.img"), (texts.made_ok("clone.img"), 2),
                         absent=["ERROR"])
    machine.expect(machine.asks == ["change floppy0 second.img"],
                   f"media changes asked: {machine.asks}")
    machine.expect_image("first.img", clone, "first copy")
    machine.expect_image("second.img", clone, "second copy, inserted at the second prompt")


def scenario_copyjob(machine):
    """The menu's copy job: the source is captured into a temporary clone
    file, then written onto two diskettes, each put in at its prompt; the
    temporary file is gone afterwards."""
    source = pattern_image(13)
    a = machine.image("source.img", source)
    images = {name: machine.image(name, filled_image(fill))
              for name, fill in (("first.img", 0xF6), ("second.img", 0xE5))}
    b = machine.image("b.img", filled_image(0))
    machine.run(floppy(a), floppy(b, index=1), on_ask=media_changer(images))
    machine.expect_status("copy", 0)
    machine.expect_texts("copy", "Temporary clone-file was made OK!\n",
                         "Floppy 1 of 2     COPY mode\n", "Floppy 2 of 2     COPY mode\n",
                         ("Floppy disk made OK from temporary file\n", 2), absent=["ERROR"])
    machine.expect(machine.asks == ["change floppy0 first.img", "change floppy0 second.img"],
                   f"media changes asked: {machine.asks}")
    machine.expect_image("source.img", source, "the source, must be unchanged")
    machine.expect_image("first.img", source, "first copy")
    machine.expect_image("second.img", source, "second copy")
    machine.expect("left in /tmp: " in machine.notes,
                   f"the temporary clone file was not removed: {machine.notes}")


def scenario_writeprotected(machine):
    """A write-protected diskette: the write fails with the program's
    messages and leaves the diskette as it was; capturing it still works."""
    disk, clone = pattern_image(4), pattern_image(5)
    a = machine.image("a.img", disk)
    b = machine.image("b.img", clone)
    machine.run(floppy(a, readonly=True), floppy(b, index=1))
    machine.expect_status("write", 1)
    machine.expect_texts("write", texts.writing(1, last=True) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n"
                         "Check if floppy is write-protected!\n",
                         "\nERROR:less than 80 tracks were written!\n",
                         absent=["Writing track 2 of 80", "made OK"])
    machine.expect_image("a.img", disk, "write-protected diskette, must be unchanged")
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file cap.img was made OK!\n", absent=["ERROR"])
    machine.expect_image("b.img", disk, "cap.img copied out, must equal the protected diskette")


def scenario_emptydrive(machine):
    """No diskette in drive A: the writer and the capture both report it; a
    diskette put in at the next prompt is then captured."""
    disk = pattern_image(6)
    machine.image("late.img", disk)
    b = machine.image("b.img", pattern_image(7))
    machine.run("if=floppy,index=0", floppy(b, index=1),
                on_ask=media_changer({"late.img": os.path.join(machine.rundir, "late.img")}))
    machine.expect_status("write", 1)
    machine.expect_texts("write", "ERROR:problem reading floppy disk\n",
                         absent=["Writing track", "made OK"])
    machine.expect_status("capture", 1)
    machine.expect_texts("capture", "ERROR:problem reading floppy disk\n",
                         "Clone file cap.img was made OK!\n")
    machine.expect("cap.img absent after the failure" in machine.notes,
                   f"a clone file was left by the failed capture: {machine.notes}")
    machine.expect(f"sha256 cap.img {sha256(disk)}" in machine.notes,
                   f"cap.img is not the diskette inserted late: {machine.notes}")


def scenario_oversize(machine):
    """A 2.88 MB diskette in a 2.88 MB drive: the media check refuses it for
    writing and for capture, and it stays as it was. Then a 1.44 MB diskette
    put in at the prompt is written: the size is the new diskette's, not one
    that the driver kept.

    Drive B stays unused here: after a read of drive B, the first read of a
    diskette of another format swapped into drive A fails (EIO) in floppy.ko,
    and only the next one succeeds. So the guest makes the clone file itself,
    lines of GUEST_PATTERN. A 2.88 MB diskette swapped in after a 1.44 MB one
    is not tried: the driver's probing of it often fails (open gives ENXIO)."""
    big = pattern_image(8, IMAGE_288)
    clone = (GUEST_PATTERN * (IMAGE // len(GUEST_PATTERN) + 1))[:IMAGE]
    a = machine.image("a.img", big)
    machine.image("small.img", filled_image(0xF6))
    b = machine.image("b.img", filled_image(0))
    machine.run(floppy(a), floppy(b, index=1), extra=("-global", "isa-fdc.fdtypeA=288"),
                on_ask=media_changer({"small.img": os.path.join(machine.rundir, "small.img")}))
    for run in ("write", "capture"):
        machine.expect_texts(run, "ERROR:floppy contains more than 2880 sectors!\n",
                             absent=["Writing track", "Reading track", "made OK"])
    machine.expect_status("write", 1)
    machine.expect_status("capture", 1)
    machine.expect("cap.img absent" in machine.notes,
                   f"the refused capture left a clone file: {machine.notes}")
    machine.expect_image("a.img", big, "2.88 MB diskette, must be unchanged")
    machine.expect_status("rewrite", 0)
    machine.expect_texts("rewrite", texts.made_ok("clone.img"),
                         absent=["ERROR"])
    machine.expect_image("small.img", clone, "the 1.44 MB diskette put in afterwards")


def scenario_smalldisk(machine):
    """A 720 KB diskette in the 1.44 MB drive: the driver sizes it at
    737,280 bytes, so the media check passes, the capture stops with a read
    error at track 41 and keeps the 40 tracks before it (the whole diskette),
    and the writer fails at track 41 after writing the 40 before it."""
    disk, clone = pattern_image(10, IMAGE // 2), pattern_image(11)
    a = machine.image("a.img", disk)
    b = machine.image("b.img", clone)
    machine.run(floppy(a), floppy(b, index=1))
    machine.expect_status("capture", 1)
    machine.expect_texts("capture", texts.reading(41, "cap.img"),
                         "\n\nERROR:one or more sectors had a read-error!\n",
                         absent=["Reading track 42 of 80", "made OK"])
    machine.expect(f"sha256 cap.img {sha256(disk)}" in machine.notes,
                   f"cap.img is not the 720 KB diskette: {machine.notes}")
    machine.expect_status("write", 1)
    machine.expect_texts("write", texts.writing(41, last=True) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n",
                         "\nERROR:less than 80 tracks were written!\n",
                         absent=["Writing track 42 of 80", "made OK"])
    machine.expect_image("a.img", clone[:IMAGE // 2], "720 KB diskette, the clone's first 40 tracks")


def scenario_writeerror(machine):
    """Every write to the last track fails in QEMU's block layer (blkdebug),
    which the floppy driver passes on as EIO: the writer reports the write
    error alone, since 80 tracks were tried, and the 79 tracks before it are
    on the diskette."""
    clone = pattern_image(12)
    a = machine.image("a.img", filled_image(0xF6))
    b = machine.image("b.img", clone)
    rules = machine.image("blkdebug.conf", (
        '[inject-error]\nevent = "write_aio"\niotype = "write"\nerrno = "5"\n'
        f'sector = "{79 * 36}"\n').encode())
    machine.run(f"if=floppy,index=0,format=raw,file=blkdebug:{rules}:{a}", floppy(b, index=1))
    machine.expect_status("write", 1)
    machine.expect_texts("write", texts.writing(79, last=True) + "Writing track 80",
                         texts.writing(80, last=True) + "ERROR:while writing track to floppy disk\n",
                         "\nERROR:one or more sectors had a write-error!\n"
                         "Check if floppy is write-protected!\n",
                         absent=["less than 80 tracks", "made OK"])
    # Which sectors of the failed track reached the diskette is the
    # driver's affair (it retries in smaller pieces): only the first
    # sector, whose write QEMU fails, must be untouched.
    got = machine.read_image("a.img")
    machine.expect_image("a.img", clone[:79 * 18432] + got[79 * 18432:],
                         "the clone's first 79 tracks")
    machine.expect(len(got) == IMAGE and got[79 * 18432:79 * 18432 + 512] == filled_image(0xF6, 512),
                   "the failed sector 2844 was written after all")


def scenario_verify(machine):
    """Verify on (ZANTORIX_VERIFY=1): the host changes a sector of cylinder
    40 in the image file once, after track 41 is written and before it is
    read back, while the drive shim in the guest holds the read-back; QEMU's
    default cache mode shows the change to the next read of the medium. The
    floppy driver would serve that read from its track buffer, which still
    holds what was written, unless the program empties it (FDFLUSH): then
    the track reads back different, and the writer writes it again, which
    mends it. The diskette is made OK, a line names track 41 with its two
    writes, and the image on the host is the clone."""
    clone = (GUEST_PATTERN * (IMAGE // len(GUEST_PATTERN) + 1))[:IMAGE]
    a = machine.image("a.img", filled_image(0xF6))
    b = machine.image("b.img", filled_image(0))
    changed = 40 * 18432 + 5 * 512  # sector 5 of cylinder 40, track 41

    def on_ask(machine, request):
        if request != "rewrite 40":
            return f"unknown request {request!r}"
        with open(a, "r+b") as image:
            image.seek(changed)
            image.write(filled_image(0x55, 512))
        return "OK"

    machine.run(floppy(a), floppy(b, index=1), on_ask=on_ask)
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.writing(41, last=True) + "Writing track 42 of 80",
                         texts.FINISHED + "\n" + texts.made_ok("clone.img")
                         + "NOTE:tracks written more than once: 41 (2 writes)\n",
                         absent=["ERROR"])
    machine.expect(machine.asks == ["rewrite 40"], f"changes asked: {machine.asks}")
    machine.expect_image("a.img", clone, "the clone, track 41 written again over the host's change")


def scenario_format(machine):
    """Formatting while writing (ZANTORIX_FORMAT=1) on the floppy driver:
    each cylinder formatted through FDFMTBEG, FDFMTTRK for each side and
    FDFMTEND, just before its write. QEMU's floppy controller takes a
    format and changes nothing of its image, so what shows a format done is
    the controller's FORMAT TRACK commands (QEMU's trace of its ports): one
    for each side of each cylinder, in order. The ioctls were accepted (the
    diskette is made OK, no call on drive A failed) and the copy is exact."""
    clone = pattern_image(41)
    a = machine.image("a.img", filled_image(0xF6))
    b = machine.image("b.img", clone)
    machine.run(floppy(a), floppy(b, index=1), extra=("-trace", "enable=fdc_ioport_write"))
    machine.expect_status("write", 0)
    machine.expect_texts("write", texts.FINISHED + "\n" + texts.made_ok("clone.img"), absent=["ERROR", "NOTE"])
    calls = machine.files.get("write.calls", b"").decode(errors="replace").splitlines()
    machine.expect(calls == [], f"the failed calls on drive A were {calls}, expected none")
    machine.expect_image("a.img", clone, "the clone, written over the formats")
    # The command bytes written to the controller's data register (its
    # offset 5): FORMAT TRACK is 4Dh (MFM), then the head and drive
    # (head << 2 | drive), the sector size code (2: 512 bytes), the sectors a
    # track (18), the gap and the filler.
    log = open(os.path.join(machine.rundir, "qemu-debug.log"), errors="replace").read()
    data = [int(value, 16) for value in re.findall(r"fdc_ioport_write write reg 0x05 val 0x([0-9a-f]+)", log)]
    formats = [data[i + 1] >> 2 & 1 for i in range(len(data) - 3)
               if data[i] == 0x4D and data[i + 2] == 2 and data[i + 3] == 18]
    machine.expect(formats == [0, 1] * 80, f"the controller formatted {len(formats)} tracks, sides {formats[:8]}...")


DRIVE_MOUNTED = "ERROR:drive A is mounted; unmount the floppy first!\n"
DRIVE_IN_USE = "ERROR:drive A is in use by another program!\n"


def scenario_flushfails(machine):
    """Verify on, and every FDFLUSH fails (the drive shim in the guest): the
    read-back of track 1 cannot reach the diskette past the floppy driver's
    track buffer, so the track has failed, although the buffer holds just
    what was written."""
    a = machine.image("a.img", filled_image(0xF6))
    b = machine.image("b.img", filled_image(0))
    machine.run(floppy(a), floppy(b, index=1))
    machine.expect_status("write", 1)
    machine.expect_texts("write", "ERROR:track 1 could not be read back after it was written; "
                         "the floppy is worn or damaged!\n", absent=["made OK"])
    # The shim's own failures are not logged: the kernel failed nothing.
    calls = machine.files.get("write.calls", b"").decode(errors="replace").splitlines()
    machine.expect(calls == [], f"the failed calls on drive A were {calls}, expected none")


def fat_diskette(rundir, *files):
    """A FAT file system of a 1.44 MB diskette holding `files` (name, bytes),
    made with dosfstools and mtools; None where they are missing."""
    if not (shutil.which("mkfs.fat") and shutil.which("mcopy")):
        return None
    path = os.path.join(rundir, "fat.img")
    subprocess.run(["mkfs.fat", "-C", "-n", "MOUNTED", path, "1440"], check=True,
                   capture_output=True)
    for name, data in files:
        source = os.path.join(rundir, name)
        open(source, "wb").write(data)
        subprocess.run(["mcopy", "-i", path, source, f"::{name}"], check=True, capture_output=True)
    data = open(path, "rb").read()
    os.remove(path)
    return data


def scenario_mounted(machine):
    """A diskette mounted in the guest (vfat on /dev/fd0) with a file written
    to it: the writer is refused before any track, by the exclusive open that
    the mount holds; a capture is refused while the file system may write,
    and made once it is remounted read-only. After the unmount, which clears
    the boot sector's dirty flag, the diskette holds the file system whole
    and no track of the clone, and the read-only capture equals it."""
    buses = os.path.join(machine.workdir, "buses")
    if "vfat" not in (open(buses).read().split() if os.path.exists(buses) else []):
        skip("the kernel's modules have no vfat")
    disk = fat_diskette(machine.rundir, ("HELLO.TXT", b"on the diskette before the mount\n"))
    if disk is None:
        skip("no mkfs.fat and mcopy (Debian packages dosfstools, mtools)")
    clone = pattern_image(21)
    a = machine.image("a.img", disk)
    b = machine.image("b.img", clone)
    machine.run(floppy(a), floppy(b, index=1))
    machine.expect_status("write", 1)
    machine.expect_texts("write", "Floppy 1 of 1     Clone file: clone.img\n" + DRIVE_MOUNTED,
                         absent=["Writing track", "made OK"])
    calls = machine.files.get("write.calls", b"").decode(errors="replace").splitlines()
    machine.expect(calls == ["open for writing: EBUSY"],
                   f"write: the failed calls on drive A were {calls}, expected the claim's EBUSY")
    machine.expect_status("capture", 1)
    machine.expect_texts("capture", "Running...\n" + DRIVE_MOUNTED, absent=["Reading track"])
    machine.expect("cap.img absent" in machine.notes,
                   f"the refused capture left a clone file: {machine.notes}")
    machine.expect_status("rocapture", 0)
    machine.expect_texts("rocapture", "Clone file ro.img was made OK!\n", absent=["ERROR"])
    final = machine.read_image("a.img")
    same = [track + 1 for track in range(80)
            if final[track * 18432:(track + 1) * 18432] == clone[track * 18432:(track + 1) * 18432]]
    machine.expect(not same, f"tracks of the clone on the mounted diskette: {same}")
    machine.expect_image("b.img", final, "ro.img, captured read-only, must equal the diskette")
    check = subprocess.run(["fsck.fat", "-n", a], capture_output=True, text=True)
    machine.expect(check.returncode == 0, f"fsck.fat on the diskette: {check.stdout}{check.stderr}")
    for name, want in (("HELLO.TXT", b"on the diskette before the mount\n"),
                       ("LATE.TXT", b"written while mounted\n")):
        got = subprocess.run(["mtype", "-i", a, f"::{name}"], capture_output=True).stdout
        machine.expect(got.replace(b"\r", b"") == want, f"{name} on the diskette: {got!r}")


def scenario_heldimage(machine):
    """An image that a running emulator uses as its floppy (QEMU, stopped
    before its first instruction, holds its locks on the image all the
    same): the program on the host refuses to write it, as another program
    holds it, and captures it."""
    disk = pattern_image(31)
    a = machine.image("held.img", disk)
    machine.image("clone.img", pattern_image(32))
    program = open(os.path.join(machine.workdir, "program")).read().strip()
    qemu = subprocess.Popen([QEMU, "-machine", "pc", "-accel", "tcg", "-S", "-nodefaults",
                             "-no-user-config", "-display", "none", "-monitor", "none",
                             "-drive", floppy(a)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(machine.rundir, "qemu.log"), "wb"))
    try:
        # QEMU has taken its locks once the image is open; its read lock is
        # there to be seen by a test for a write lock.
        deadline = time.monotonic() + 30
        while qemu.poll() is None and time.monotonic() < deadline and not held(a):
            time.sleep(0.05)
        machine.expect(qemu.poll() is None and held(a), "QEMU holds no lock on the image")
        environment = {**os.environ, "ZANTORIX_DRIVE_A": a, "ZANTORIX_VERIFY": ""}
        environment.pop("LD_PRELOAD", None)
        # Each key only once its prompt is out: a key already waiting when
        # the writer starts is a request to stop.
        for name, arguments, steps in (
                ("write", ["clone.img"], [(b"press any key...", b" ")]),
                ("capture", [], [(b"Select > ", b"1\n"), (b"clone file? > ", b"cap.img\n"),
                                 (b"press any key...", b" "), (b"Select > ", b"9\n")])):
            output, status = converse([program, *arguments], steps, machine.rundir, environment)
            machine.files[f"{name}.out"] = output
            machine.status[name] = status
        machine.expect(qemu.poll() is None, "QEMU ended while the program ran")
    finally:
        qemu.kill()
        qemu.wait()
    machine.done = True
    machine.expect_status("write", 1)
    machine.expect_texts("write", "Floppy 1 of 1     Clone file: clone.img\n" + DRIVE_IN_USE,
                         absent=["Writing track", "made OK"])
    machine.expect_image("held.img", disk, "the image QEMU holds, must be unchanged")
    machine.expect_status("capture", 0)
    machine.expect_texts("capture", "Clone file cap.img was made OK!\n", absent=["ERROR"])
    machine.expect_image("cap.img", disk, "the capture of the image QEMU holds")


def converse(command, steps, cwd, environment, limit=60):
    """Runs `command` with its output and keys through pipes: at each step
    (prompt, keys) it waits for the prompt's next appearance, then types the
    keys; the input ends after the last. The output and the exit status."""
    process = subprocess.Popen(command, cwd=cwd, env=environment, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output, seen, deadline = b"", 0, time.monotonic() + limit
    try:
        for prompt, keys in steps:
            while output.find(prompt, seen) < 0 and time.monotonic() < deadline:
                ready, _, _ = select.select([process.stdout], [], [], 0.5)
                chunk = os.read(process.stdout.fileno(), 65536) if ready else b""
                if ready and not chunk:
                    break
                output += chunk
            at = output.find(prompt, seen)
            if at < 0:
                break
            seen = at + len(prompt)
            process.stdin.write(keys)
            process.stdin.flush()
        process.stdin.close()
        process.stdin = None
        rest, _ = process.communicate(timeout=max(1, deadline - time.monotonic()))
        return output + rest, process.returncode
    except subprocess.TimeoutExpired:
        process.kill()
        return output + process.communicate()[0], None


def held(path):
    """True when another open file description holds a lock on `path` that
    a write lock over the whole file would meet."""
    with open(path, "rb") as probe:
        lock = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        got = fcntl.fcntl(probe.fileno(), F_OFD_GETLK, lock)
        return struct.unpack(FLOCK, got)[0] != fcntl.F_UNLCK


SCENARIOS = {
    "capture": scenario_capture,
    "twocopies": scenario_twocopies,
    "copyjob": scenario_copyjob,
    "writeprotected": scenario_writeprotected,
    "emptydrive": scenario_emptydrive,
    "oversize": scenario_oversize,
    "smalldisk": scenario_smalldisk,
    "writeerror": scenario_writeerror,
    "verify": scenario_verify,
    "format": scenario_format,
    "flushfails": scenario_flushfails,
    "mounted": scenario_mounted,
    "heldimage": scenario_heldimage,
}


def freshrundir(workdir, name):
    """WORKDIR/runs/NAME, emptied, for one run; skips the run where there is
    no QEMU or the preparation made no initramfs."""
    if not shutil.which(QEMU):
        skip(f"{QEMU} is not installed")
    if not os.path.exists(os.path.join(workdir, "initramfs.cpio")):
        skip(f"no initramfs in {workdir}: the preparation was skipped or failed")
    rundir = os.path.join(workdir, "runs", name)
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    return rundir


def attempt(make, go):
    """Makes a machine and runs `go` on it, and does so once more when the
    machine was killed or crashed from outside; returns the last machine."""
    for tries in (1, 2):
        machine = make()
        try:
            go(machine)
        except (OSError, RuntimeError) as problem:
            machine.failures.append(f"host: {problem}")
        finally:
            # A scenario that fails before its machine runs leaves the
            # sockets' folder in TMPDIR otherwise.
            shutil.rmtree(machine.sockets, ignore_errors=True)
        if not machine.died or tries == 2:
            return machine
        print(f"the machine died from outside (QEMU's exit status {machine.qemu_status}); "
              "once more")


def run(workdir, scenario, scenarios=None):
    """Runs one scenario of `scenarios` (by default this file's own)."""
    scenarios = SCENARIOS if scenarios is None else scenarios
    if scenario not in scenarios:
        print(f"unknown scenario {scenario}; known: {' '.join(scenarios)}")
        return 2
    rundir = freshrundir(workdir, scenario)
    started = time.monotonic()
    machine = attempt(lambda: Machine(workdir, rundir, scenario), scenarios[scenario])
    for name, data in machine.files.items():
        open(os.path.join(rundir, name.replace("/", "_")), "wb").write(data)
    total = time.monotonic() - started
    times = ", ".join(f"{key} {value:.1f} s" for key, value in machine.times.items())
    print(f"{scenario}: {times}, total {total:.1f} s; files in {rundir}")
    for note in machine.notes:
        print(f"  guest: {note}")
    for finding in machine.findings:
        print(f"  found: {finding}")
    if machine.failures:
        for failure in machine.failures:
            print(f"FAIL: {failure}")
        for name in sorted(machine.files):
            if name.endswith(".out"):
                print(f"---- output of {name[:-4]} ----")
                print(machine.files[name].decode(errors="replace"))
        return 1
    print(f"PASS: {scenario}")
    return 0


def main(argv, scenarios=None, usage=__doc__):
    if len(argv) == 2 and argv[1] == "list":
        print("\n".join(SCENARIOS if scenarios is None else scenarios))
        return 0
    if len(argv) >= 4 and argv[1] == "prepare":
        prepare(*argv[2:])
        return 0
    if len(argv) == 4 and argv[1] == "run":
        return run(argv[2], argv[3], scenarios)
    print(usage)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
