#!/usr/bin/env python3
"""Peak resident set size of nimbrel-run on each core.

Runs a kernel of benchmarks/kernels on every processor of a machine of the
default sizes (real threads, until all have halted, as throughput.py runs
them) with 1, 16 and 64 processors, the cores alternating in one loop, and
prints the median over --repetitions of the runner's peak resident set size
as a Markdown table. Only kernels whose 64 private data areas fit in the
default main memory can run there: alu and fib.
"""

import argparse
import os
import statistics
import sys
import tempfile

from kernel_runs import (add_build_and_cores_arguments, checksum_problems, note_core,
                         parse_cores, print_failures, print_notes, read_kernels, run_kernel)


def peak_kib(build, kernel, core, processors, variant):
    """The runner's peak resident set size in KiB, and the run. /usr/bin/time
    reports it: a child's ru_maxrss starts from the high-water mark of the
    process it was forked from, which for this script is Python's own."""
    with tempfile.NamedTemporaryFile("r") as report:
        wrapper = ("/usr/bin/time", "-f", "%M", "-o", report.name)
        run = run_kernel(build, kernel, core, processors, variant, main_kb=None, wrapper=wrapper)
        return int(report.read().split()[-1]), run


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    add_build_and_cores_arguments(ap)
    ap.add_argument("--kernels", default="alu fib", help="kernel names (default 'alu fib')")
    ap.add_argument("--processors", default="1 16 64", help="processor counts (default '1 16 64')")
    ap.add_argument("--repetitions", type=int, default=3, help="runs of each (default 3)")
    ap.add_argument("--one-round", action="store_true",
                    help="run the kernels' one-round builds: the same code, a shorter run")
    args = ap.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time not found (Debian package time)")

    build = os.path.abspath(args.build)
    kernels = read_kernels(build, args.kernels)
    cores = parse_cores(args.cores)
    counts = sorted({int(n) for n in args.processors.split()})
    variant = "count1" if args.one_round else "full"
    print(f"peak resident set size of nimbrel-run, default machine sizes, "
          f"{'one-round' if args.one_round else 'full'} kernels, "
          f"median of {args.repetitions} runs, the cores interleaved\n")

    failures, notes, medians = [], [], {}
    for kernel in kernels:
        reference = None
        for n in counts:
            samples = {core: [] for core in cores}
            for _ in range(args.repetitions):
                for core in cores:
                    kib, run = peak_kib(build, kernel, core, n, variant)
                    samples[core].append(kib)
                    note_core(notes, core, run.in_use)
                    if reference is None and run.checksums:
                        reference = run.checksums[0]
                    problems = run.problems
                    if not run.shared and reference is not None:
                        problems += checksum_problems(run.checksums, reference)
                    failures += [f"{kernel} x{n} {core}: {p}" for p in problems]
            for core in cores:
                medians[(kernel, n, core)] = statistics.median(samples[core])
            print(f"{kernel} x{n}: " + ", ".join(f"{core} {samples[core]} KiB" for core in cores),
                  flush=True)

    print("\n| kernel | processors | " + " | ".join(f"{core} peak RSS MiB" for core in cores) + " |")
    print("|---|---:|" + "---:|" * len(cores))
    for kernel in kernels:
        for n in counts:
            cells = [f"{medians[(kernel, n, core)] / 1024:.1f}" for core in cores]
            print(f"| {kernel} | {n} | " + " | ".join(cells) + " |")
    print_notes(notes)
    return print_failures(failures)


if __name__ == "__main__":
    sys.exit(main())
