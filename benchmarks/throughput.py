#!/usr/bin/env python3
"""Whole-program throughput of the emulator's cores against qemu-arm.

Runs each kernel of benchmarks/kernels on nimbrel-run (real threads, 1 to N
processors) on each core asked for (--core NAME) and as a static Linux
executable under qemu-arm (N processes at once), interleaved run by run in
one loop, and prints the median wall time, the emulated MIPS, each core's
speed as a ratio to qemu-arm's and its scaling against its own 1-processor
figure. With --processes it also runs, for N > 1, N separate one-processor
runners at once on each core: the scaling the host gives N independent
processes, against which the threads' scaling can be judged. Builds
nothing: it takes the images from an existing build directory.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

from kernel_runs import (add_build_and_cores_arguments, checksum_problems, count_passes,
                         host_cpu, instructions_per_processor, linux_executable, mips, note_core,
                         parse_cores, print_failures, print_notes, read_kernels, run_kernel,
                         run_kernel_processes, run_qemu)


def count_instructions(build, kernel, rounds, cores, failures):
    """Instructions of one processor's full run, counted on each core; the
    counts must agree."""
    per_core, round_size = {}, None
    for core in cores:
        c1, c2 = count_passes(build, kernel, core)
        per_core[core] = instructions_per_processor(rounds, c1, c2)
        round_size = round_size or c2 - c1
    first = per_core[cores[0]]
    if any(n != first for n in per_core.values()):
        failures.append(f"{kernel}: the cores count different instructions: {per_core}")
    print(f"{kernel}: {first} instructions per processor ({rounds} rounds of {round_size})", flush=True)
    return first


def processes_side(core):
    return f"{core} processes"


def measure(build, kernel, n, cores, qemu, repetitions, state, failures, notes, processes=False):
    """Median wall seconds of each core and of qemu-arm on `n` processors,
    run alternately (with `processes`, also of n separate runners on each
    core); `state` holds the kernel's reference checksum."""
    separate = [core for core in cores if processes and n > 1]
    walls = {side: [] for side in (*cores, *map(processes_side, separate), "qemu-arm")}
    shared_runs = 0
    for _ in range(repetitions):
        for core in cores:
            run = run_kernel(build, kernel, core, n)
            walls[core].append(run.wall)
            note_core(notes, core, run.in_use)
            shared_runs += run.shared > 0
            if state.get("reference") is None and run.checksums:
                state["reference"] = run.checksums[0]
            problems = run.problems
            if not run.shared:
                problems += checksum_problems(run.checksums, state["reference"])
            failures += [f"{kernel} x{n} {core}: {p}" for p in problems]
        for core in separate:
            wall, sums, problems = run_kernel_processes(build, kernel, core, n)
            walls[processes_side(core)].append(wall)
            problems += checksum_problems(sums, state["reference"])
            failures += [f"{kernel} x{n} {core} as {n} processes: {p}" for p in problems]
        if qemu:
            wall, sums, problems = run_qemu(qemu, linux_executable(build, kernel), n)
            walls["qemu-arm"].append(wall)
            problems += checksum_problems(sums, state["reference"])
            failures += [f"{kernel} x{n} qemu-arm: {p}" for p in problems]
    medians = {side: statistics.median(w) if w else None for side, w in walls.items()}
    return medians, shared_runs


def progress_line(row, cores):
    total = row["instructions"]
    cells = [f"  x{row['processors']:<3}"]
    q = row["qemu-arm"]
    for core in cores:
        t = row[core]
        cell = f"{core} {t:8.3f} s {mips(total, t):9.1f} MIPS"
        if q:
            cell += f" {q / t:.3f}x"
        cells.append(cell)
    if q:
        cells.append(f"qemu-arm {q:8.3f} s {mips(total, q):9.1f} MIPS")
    for core in cores:
        if row.get(processes_side(core)):
            cells.append(f"{core} as {row['processors']} processes {row[processes_side(core)]:8.3f} s")
    if row["shared"]:
        cells.append(f"{row['shared']} runs with a shared data area")
    return " | ".join(cells)


def print_table(rows, cores):
    header = ["kernel", "processors", "instructions"]
    for core in cores:
        header += [f"{core} median s", f"{core} MIPS", f"{core} / qemu-arm"]
    header += ["qemu-arm median s", "qemu-arm MIPS"] + [f"{core} scaling" for core in cores]
    separate = [core for core in cores if any(r.get(processes_side(core)) for r in rows)]
    header += [f"{core} as N processes: scaling" for core in separate]
    print("\n| " + " | ".join(header) + " |")
    print("|---|" + "---:|" * (len(header) - 1))
    single = {(r["kernel"], core): mips(r["instructions"], r[core])
              for r in rows if r["processors"] == 1 for core in cores}
    for r in rows:
        total, q = r["instructions"], r["qemu-arm"]
        cells = [r["kernel"], str(r["processors"]), str(total)]
        for core in cores:
            t = r[core]
            cells += [f"{t:.3f}", f"{mips(total, t):.1f}", f"{q / t:.3f}" if q else "-"]
        cells += [f"{q:.3f}", f"{mips(total, q):.1f}"] if q else ["-", "-"]
        for core in cores:
            base = single.get((r["kernel"], core))
            cells.append(f"{mips(total, r[core]) / base:.2f}x" if base else "")
        for core in separate:
            base, t = single.get((r["kernel"], core)), r.get(processes_side(core))
            cells.append(f"{mips(total, t) / base:.2f}x" if base and t else "")
        print("| " + " | ".join(cells) + " |")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    add_build_and_cores_arguments(ap)
    ap.add_argument("--repetitions", type=int, default=5, help="runs of each side (default 5)")
    ap.add_argument("--processors", default=None,
                    help="processor counts, e.g. '1 2 4 15' (default 1, 2, 4 and nproc)")
    ap.add_argument("--kernels", default=None, help="kernel names (default all)")
    ap.add_argument("--qemu", default=shutil.which("qemu-arm"), help="qemu-arm to compare with")
    ap.add_argument("--processes", action="store_true",
                    help="also run N separate one-processor runners at once, for the host's own scaling")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    kernels = read_kernels(build, args.kernels)
    cores = parse_cores(args.cores)
    host_processors = os.cpu_count() or 1
    if args.processors:
        counts = sorted({int(n) for n in args.processors.split()})
    else:
        counts = sorted({c for c in (1, 2, 4, host_processors) if c <= 64})
    qemu = args.qemu

    print(f"host: {host_cpu()}, {host_processors} logical processors")
    if qemu:
        version = subprocess.run([qemu, "--version"], capture_output=True, text=True).stdout
        print(f"comparison: {version.splitlines()[0] if version else qemu}")
    else:
        print("comparison: qemu-arm not found, our side only")
    print(f"medians of {args.repetitions} runs each, {', '.join(cores)}"
          f"{' and qemu-arm' if qemu else ''} interleaved\n")

    failures, notes, rows = [], [], []
    for kernel, rounds in kernels.items():
        per_processor = count_instructions(build, kernel, rounds, cores, failures)
        state = {}
        for n in counts:
            medians, shared_runs = measure(build, kernel, n, cores, qemu, args.repetitions, state, failures,
                                          notes, args.processes)
            row = {"kernel": kernel, "processors": n, "instructions": per_processor * n,
                   "shared": shared_runs, **medians}
            rows.append(row)
            print(progress_line(row, cores), flush=True)

    print_table(rows, cores)
    print_notes(notes)
    return print_failures(failures)


if __name__ == "__main__":
    sys.exit(main())
