#!/usr/bin/env python3
"""Host instructions per ARM instruction of each core, under callgrind.

Runs the two-round and the three-round build of each kernel on one processor
(real threads, as throughput.py runs them) under valgrind --tool=callgrind,
on each core, and divides the difference of the two runs' Ir (host
instructions executed, every thread) by the exact ARM instructions of a
round: start-up and halt cancel out, one round of the kernel is left. Two
rounds against three rather than one against two, so that code first run in
a kernel's second round (the branch back to its start) is translated or
decoded in both runs and its one-off cost cancels too. Prints a Markdown
table kernel x core.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile

from kernel_runs import (add_build_and_cores_arguments, count_passes, note_core, parse_cores,
                         print_failures, print_notes, read_kernels, run_kernel)


def callgrind_ir(build, kernel, core, variant, failures, notes):
    """Host instructions of one run of the kernel's `variant` image on `core`."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        # The translator's code is written through one mapping and run from
        # another: only checking all code for changes sees every new block.
        wrapper = ("valgrind", "--tool=callgrind", "--smc-check=all", f"--callgrind-out-file={out}")
        run = run_kernel(build, kernel, core, 1, variant, wrapper=wrapper)
        failures += [f"{kernel} {variant} {core}: {p}" for p in run.problems]
        note_core(notes, core, run.in_use)
        with open(out) as f:
            totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.MULTILINE)
    if not totals:
        sys.exit(f"no Ir total in callgrind's output for {kernel} {variant} on the {core}")
    return int(totals.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    add_build_and_cores_arguments(ap)
    ap.add_argument("--kernels", default=None, help="kernel names (default all)")
    ap.add_argument("--repetitions", type=int, default=1,
                    help="pairs of runs of each kernel and core; the median is shown (default 1)")
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind not found")

    build = os.path.abspath(args.build)
    kernels = read_kernels(build, args.kernels)
    cores = parse_cores(args.cores)
    failures, notes, table = [], [], {}
    print(f"callgrind Ir per ARM instruction, one processor, median of {args.repetitions} "
          f"pair(s) of runs\n")
    for kernel in kernels:
        for core in cores:
            c1, c2 = count_passes(build, kernel, core)
            ratios = []
            for _ in range(args.repetitions):
                ir2 = callgrind_ir(build, kernel, core, "count2", failures, notes)
                ir3 = callgrind_ir(build, kernel, core, "count3", failures, notes)
                ratios.append((ir3 - ir2) / (c2 - c1))
                print(f"{kernel} {core}: Ir {ir2} (2 rounds), {ir3} (3 rounds), "
                      f"{c2 - c1} ARM instructions a round: {ratios[-1]:.2f}", flush=True)
            table[(kernel, core)] = statistics.median(ratios)

    print("\n| kernel | " + " | ".join(cores) + " |")
    print("|---|" + "---:|" * len(cores))
    for kernel in kernels:
        print(f"| {kernel} | " + " | ".join(f"{table[(kernel, core)]:.1f}" for core in cores) + " |")
    print_notes(notes)
    return print_failures(failures)


if __name__ == "__main__":
    sys.exit(main())
