#!/usr/bin/env python3
"""Two builds of the emulator side by side: each kernel of benchmarks/kernels
on each core, run on the runner of build A and of build B alternately, run
by run, so that both see the same host; prints the median wall time of each
and B's speed as a ratio to A's. For checking that a change to the code (a
restructuring, an optimisation) moves the speed as intended. Builds nothing.

    benchmarks/compare_builds.py OLD_BUILD NEW_BUILD [--repetitions 5]
        [--processors "1 15"] [--kernels "alu fib"] [--cores "translator"]
"""

import argparse
import statistics
import sys

from kernel_runs import parse_cores, print_failures, read_kernels, run_kernel, CORES


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", help="build directory A (the reference)")
    parser.add_argument("new", help="build directory B")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--processors", default="1")
    parser.add_argument("--kernels", default=None)
    parser.add_argument("--cores", default=" ".join(CORES))
    args = parser.parse_args()
    cores = parse_cores(args.cores)
    kernels = read_kernels(args.old, args.kernels)
    read_kernels(args.new, args.kernels)
    failures = []

    print(f"| kernel | core | processors | {args.old} s | {args.new} s | speed {args.new} / {args.old} |")
    print("|---|---|---:|---:|---:|---:|")
    for kernel in kernels:
        for core in cores:
            for n in map(int, args.processors.split()):
                walls = {args.old: [], args.new: []}
                for _ in range(args.repetitions):
                    for build in (args.old, args.new):
                        run = run_kernel(build, kernel, core, n)
                        failures.extend(f"{build} {kernel} {core} {n}: {p}" for p in run.problems)
                        walls[build].append(run.wall)
                old, new = (statistics.median(walls[b]) for b in (args.old, args.new))
                print(f"| {kernel} | {core} | {n} | {old:.3f} | {new:.3f} | {old / new:.3f} |", flush=True)
    return print_failures(failures)


if __name__ == "__main__":
    sys.exit(main())
