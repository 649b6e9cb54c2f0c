#!/usr/bin/env python3
"""Whole-program throughput of the emulator against qemu-arm.

Runs each kernel of benchmarks/kernels on nimbrel-run (real threads, 1 to N
processors) and as a static Linux executable under qemu-arm (N processes at
once), interleaved run by run, and prints the median wall time, the emulated
MIPS and our speed as a ratio to qemu-arm's. Builds nothing: it takes the
images from an existing build directory.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

MAIN_KB = 67584          # room for 64 private data areas of the largest kernel
LOAD_ADDRESS = "0x8000"
COUNT_BUDGET = 10**15    # deterministic runs: never the limit


def host_cpu():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def runner_command(build, image, processors=1, extra=()):
    return [os.path.join(build, "nimbrel-run"), "--main-kb", str(MAIN_KB),
            "--processors", str(processors),
            "--rom", f"{image}@{LOAD_ADDRESS}", "--start", LOAD_ADDRESS, *extra]


def image_path(build, name):
    return os.path.join(build, "arm", name + ".bin")


def count_passes(build, kernel):
    """Passes of a one-round and a two-round run, counted deterministically."""
    counts = []
    for variant in ("count1", "count2"):
        cmd = runner_command(build, image_path(build, f"bench_{kernel}_{variant}"),
                             extra=("--instructions", str(COUNT_BUDGET), "--count-passes"))
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f"counting {kernel} ({variant}) failed with status {r.returncode}:\n{r.stderr}")
        lines = [l.split() for l in r.stderr.splitlines() if l.startswith("passes ")]
        counts.append(int(lines[0][2]))
    return counts


def run_ours(build, kernel, processors):
    cmd = runner_command(build, image_path(build, f"bench_{kernel}"), processors,
                         ("--seconds", "3600", "--registers"))
    start = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.perf_counter() - start
    records = [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]
    problems = []
    if r.returncode != 0:
        problems.append(f"nimbrel-run exit status {r.returncode}")
    if len(records) != processors:
        problems.append(f"{len(records)} register records for {processors} processors")
    halted = all(rec["runState"] == "Halted" for rec in records)
    if not halted:
        problems.append("not every processor halted")
    checksums = [rec["usr"][0] for rec in records]
    areas = [rec["usr"][1] for rec in records]
    shared = len(areas) - len(set(areas))
    return wall, checksums, shared, problems


def run_qemu(qemu, executable, processors):
    start = time.perf_counter()
    procs = [subprocess.Popen([qemu, executable], stdout=subprocess.PIPE, text=True)
             for _ in range(processors)]
    outputs = [(p.communicate()[0], p.returncode) for p in procs]
    wall = time.perf_counter() - start
    checksums, problems = [], []
    for out, status in outputs:
        try:
            value = int(out.strip(), 16)
        except ValueError:
            problems.append(f"qemu-arm printed {out!r}")
            continue
        if status != value & 0xFF:
            problems.append(f"qemu-arm exit status {status} for checksum {value:#x}")
        checksums.append(value)
    return wall, checksums, problems


def mips(instructions, seconds):
    return instructions / seconds / 1e6


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default="build", help="build directory (default ./build)")
    ap.add_argument("--repetitions", type=int, default=5, help="runs of each side (default 5)")
    ap.add_argument("--processors", default=None,
                    help="processor counts, e.g. '1 2 4 15' (default 1, 2, 4 and nproc)")
    ap.add_argument("--kernels", default=None, help="kernel names (default all)")
    ap.add_argument("--qemu", default=shutil.which("qemu-arm"), help="qemu-arm to compare with")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    manifest = os.path.join(build, "benchmarks", "kernels.txt")
    if not os.path.exists(os.path.join(build, "nimbrel-run")) or not os.path.exists(manifest):
        sys.exit(f"{build} has no nimbrel-run or benchmarks/kernels.txt: build with NIMBREL_BENCHMARKS=ON")
    kernels = {}
    with open(manifest) as f:
        for line in f:
            name, rounds = line.split()
            kernels[name] = int(rounds)
    if args.kernels:
        kernels = {k: kernels[k] for k in args.kernels.split()}
    cores = os.cpu_count() or 1
    if args.processors:
        counts = sorted({int(n) for n in args.processors.split()})
    else:
        counts = sorted({c for c in (1, 2, 4, cores) if c <= 64})
    qemu = args.qemu

    print(f"host: {host_cpu()}, {cores} logical processors")
    if qemu:
        version = subprocess.run([qemu, "--version"], capture_output=True, text=True).stdout
        print(f"comparison: {version.splitlines()[0] if version else qemu}")
    else:
        print("comparison: qemu-arm not found, our side only")
    print(f"medians of {args.repetitions} runs each, ours and qemu-arm interleaved\n")

    failures = []
    rows = []
    for kernel, rounds in kernels.items():
        c1, c2 = count_passes(build, kernel)
        per_processor = c1 + (c2 - c1) * (rounds - 1)
        print(f"{kernel}: {per_processor} instructions per processor "
              f"({rounds} rounds of {c2 - c1})", flush=True)
        executable = os.path.join(build, "benchmarks", "linux", kernel)
        reference = None
        for n in counts:
            ours, theirs, shared_runs = [], [], 0
            for _ in range(args.repetitions):
                wall, sums, shared, problems = run_ours(build, kernel, n)
                ours.append(wall)
                shared_runs += shared > 0
                if reference is None and sums:
                    reference = sums[0]
                if any(s != reference for s in sums) and not shared:
                    problems.append(f"checksums {sums} differ from {reference}")
                failures += [f"{kernel} x{n} ours: {p}" for p in problems]
                if qemu:
                    wall, sums, problems = run_qemu(qemu, executable, n)
                    theirs.append(wall)
                    if any(s != reference for s in sums):
                        problems.append(f"checksums {[hex(s) for s in sums]} differ from {reference:#x}")
                    failures += [f"{kernel} x{n} qemu-arm: {p}" for p in problems]
            total = per_processor * n
            row = {"kernel": kernel, "processors": n, "instructions": total,
                   "ours": statistics.median(ours),
                   "qemu": statistics.median(theirs) if theirs else None,
                   "shared": shared_runs}
            rows.append(row)
            line = (f"  x{n:<3} ours {row['ours']:8.3f} s {mips(total, row['ours']):9.1f} MIPS")
            if row["qemu"]:
                line += (f" | qemu-arm {row['qemu']:8.3f} s {mips(total, row['qemu']):9.1f} MIPS"
                         f" | ratio {row['qemu'] / row['ours']:.3f}")
            if shared_runs:
                line += f" | {shared_runs} runs with a shared data area"
            print(line, flush=True)

    print("\n| kernel | processors | instructions | ours median s | ours MIPS | qemu-arm median s "
          "| qemu-arm MIPS | ours / qemu-arm | ours scaling |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    single = {r["kernel"]: mips(r["instructions"], r["ours"]) for r in rows if r["processors"] == 1}
    for r in rows:
        ours_mips = mips(r["instructions"], r["ours"])
        scaling = (f"{ours_mips / single[r['kernel']]:.2f}x" if r["kernel"] in single else "")
        q = r["qemu"]
        qemu_cells = (f"{q:.3f} | {mips(r['instructions'], q):.1f} | {q / r['ours']:.3f}"
                      if q else "- | - | -")
        print(f"| {r['kernel']} | {r['processors']} | {r['instructions']} | {r['ours']:.3f} "
              f"| {ours_mips:.1f} | {qemu_cells} | {scaling} |")
    if failures:
        print("\nFAILURES:")
        for f in failures:
            print("  " + f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
