#!/usr/bin/env python3
"""Zantorix against dd and against the drive itself, on the UFI drive model
timed as a disk that turns at 300 rpm (tests/vm/ufi), in QEMU machines.

Four jobs, each in a machine of its own, side by side: writing a clone file
onto a diskette, capturing one, writing one never formatted with
ZANTORIX_FORMAT=1, and writing with ZANTORIX_VERIFY=1. In each, the program
and its peer take turns (in pair i the program goes first when i is even):
GNU dd with O_DIRECT, a cylinder a call, and fdatasync (for the formatted
write with the drive model's FORMAT UNIT tool before each cylinder, for the
verified one with a read-back of each cylinder), and for the write and the
capture a transfer of a cylinder a command through SG_IO, past sd. Each run
starts with the drive's motor at rest and its head on cylinder 0, and is
timed in the guest: the program from the key that starts the job to its
exit, a peer over its whole run. The floor is the least time the drive
takes for the job's cylinders (ufifloor).

Run it through bench/run --ufi, which builds what it needs first.
"""

import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "vm"))
import vmtest  # noqa: E402
import ufitest  # noqa: E402

JOBS = ("write", "capture", "formatted", "verified")
PEERS = {"write": ("dd", "sg"), "capture": ("dd", "sg"), "formatted": ("dd",), "verified": ("dd",)}
WHAT = {
    "write": "a clone file written onto a diskette",
    "capture": "a diskette captured into a clone file",
    "formatted": "a diskette never formatted, formatted and written (ZANTORIX_FORMAT=1)",
    "verified": "a clone file written and each cylinder read back (ZANTORIX_VERIFY=1)",
}
PEER = {
    "dd": {
        "write": "`dd bs=18432 oflag=direct conv=fdatasync`",
        "capture": "`dd bs=18432 iflag=direct conv=fdatasync`",
        "formatted": "FORMAT UNIT of both sides (ufiprobe) and `dd count=1 oflag=direct conv=fdatasync`, a cylinder at a time",
        "verified": "`dd count=1 oflag=direct conv=fdatasync`, then `dd iflag=direct` of the cylinder and cmp, a cylinder at a time",
    },
    "sg": {
        "write": "WRITE(10) of a cylinder a command through SG_IO (ufiprobe sgwrite)",
        "capture": "READ(10) of a cylinder a command through SG_IO (ufiprobe sgread)",
    },
}
# What the program must come within.
TO_DD, TO_FLOOR = 1.03, 1.05


def runs(job, pairs):
    """The runs of one machine: the program and each peer, in turns."""
    order = []
    for i in range(pairs):
        sides = ["zantorix", *PEERS[job]]
        order += [f"{job}:{side}" for side in (sides if i % 2 == 0 else sides[::-1])]
    return order


def machine(work, job, pairs, clone, source, results):
    rundir = os.path.join(work, "runs", f"bench_ufi_{job}")
    os.makedirs(rundir, exist_ok=True)
    m = vmtest.Machine(work, rundir, "bench_ufi")
    media = ufitest.Media(m, clone=clone, blank=bytes(vmtest.IMAGE), source=source)

    def answer(m, request):
        if request == "runs":
            return " ".join(runs(job, pairs))
        return media(m, request)

    try:
        m.run(None, f"if=virtio,format=raw,file={os.path.join(rundir, ufitest.CARRIER)}", on_ask=answer, bus="ufi")
    finally:
        import shutil
        shutil.rmtree(m.sockets, ignore_errors=True)
    results[job] = m


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for tool in ("program", "ufidrive", "ufiprobe", "ufifloor"):
        ap.add_argument(f"--{tool}", required=True)
    ap.add_argument("--pairs", type=int, default=3, help="turns of the program and its peers per job")
    ap.add_argument("--jobs", default=",".join(JOBS))
    ap.add_argument("--dir", default=None, help="where the machines run (default: a new folder in TMPDIR)")
    ap.add_argument("--out", default=None, help="also write the report to this file")
    args = ap.parse_args()
    jobs = [job for job in args.jobs.split(",") if job]
    work = args.dir or tempfile.mkdtemp(prefix="zantorix-ufibench-")
    dd = "/usr/bin/dd" if os.path.exists("/usr/bin/dd") else "/bin/dd"
    vmtest.prepare(work, os.path.abspath(args.program), None, os.path.abspath(args.ufidrive),
                   os.path.abspath(args.ufiprobe), dd)
    vmtest.RUN_LIMIT = 4 * 3600  # a machine's whole run
    floors = dict(line.split() for line in subprocess.run([args.ufifloor], capture_output=True, text=True,
                                                          check=True).stdout.splitlines())
    clone, source = vmtest.pattern_image(201), vmtest.pattern_image(202)
    want = {"capture": hashlib.sha256(source).hexdigest(), **{j: hashlib.sha256(clone).hexdigest()
                                                                for j in ("write", "formatted", "verified")}}
    results = {}
    threads = [threading.Thread(target=machine, args=(work, job, args.pairs, clone, source, results))
               for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    times, problems = {}, []
    for job in jobs:
        m = results.get(job)
        if m is None or m.failures:
            problems.append(f"{job}: " + ("; ".join(m.failures) if m else "no machine"))
            continue
        for note in m.notes:
            words = note.split()
            if words[:1] != ["time"]:
                continue
            _, j, side, status, centiseconds, checksum = words
            if status != "0" or checksum != want[j]:
                problems.append(f"{j} {side}: exit status {status}, checksum {'right' if checksum == want[j] else 'WRONG'}")
            times.setdefault((j, side), []).append(int(centiseconds) / 100)

    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say("## On a USB floppy drive that turns: the UFI drive model, timed")
    say()
    say(f"- Machine: {vmtest.QEMU} under TCG, kernel {open(os.path.join(work, 'kernel-version')).read().strip()}, "
        f"the drive model on FunctionFS in the guest (CBI), {os.cpu_count()} CPUs on the host")
    say(f"- {args.pairs} turns of the program and its peers per job, one machine a job, side by side; "
        "figures are medians, in seconds")
    say()
    say("| Job | zantorix | dd | zantorix / dd | Target | | floor | zantorix / floor | Target | | dd / floor | "
        "SG_IO a cylinder a command | it / floor |")
    say("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for job in jobs:
        z, d, s = (statistics.median(times[(job, side)]) if times.get((job, side)) else None
                   for side in ("zantorix", "dd", "sg"))
        floor = float(floors[job])
        if z is None or d is None:
            say(f"| {job} | no figures | | | | | {floor:.2f} | | | | | | |")
            continue
        sg = f"{s:.2f} | {s / floor:.3f}" if s is not None else " | "
        say(f"| {job} | {z:.2f} | {d:.2f} | {z / d:.3f} | ≤ {TO_DD} | {'met' if z / d <= TO_DD else 'MISSED'} | "
            f"{floor:.2f} | {z / floor:.3f} | ≤ {TO_FLOOR} | {'met' if z / floor <= TO_FLOOR else 'MISSED'} | "
            f"{d / floor:.3f} | {sg} |")
    say()
    for job in jobs:
        say(f"- {job}: {WHAT[job]}; dd: {PEER['dd'][job]}" + (f"; SG_IO: {PEER['sg'][job]}" if job in PEER["sg"] else ""))
    say()
    if times.get(("write", "zantorix")) and times.get(("formatted", "zantorix")):
        plain, formatted = (statistics.median(times[(j, "zantorix")]) for j in ("write", "formatted"))
        say(f"Formatting while writing: {formatted:.2f} s against {plain:.2f} s for a plain write, "
            f"{formatted / plain:.2f} times as long ({formatted - plain:.1f} s more).")
        say()
    for (job, side), values in sorted(times.items()):
        say(f"- {job}, {side}: " + ", ".join(f"{v:.2f}" for v in values))
    for problem in problems:
        say(f"- PROBLEM: {problem}")
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(lines) + "\n")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
