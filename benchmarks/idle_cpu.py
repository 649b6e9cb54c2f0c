#!/usr/bin/env python3
"""Host processor time the demo costs while it idles at its menu.

Runs each given nimbrel-run for --seconds on host threads (the bundled ROMs,
no keys, so processor 1 waits at the menu and the others wait for its
choice) and reports, per processor count, the median over --repetitions of
host CPU seconds (user + system) per wall second. Several runners are run
alternately in one loop, so that all see the same load: for instance a
build before a change and one after it.

Usage: benchmarks/idle_cpu.py [--seconds S] [--repetitions N]
                              [--processors "1 4 16"] RUNNER [RUNNER ...]
"""

import argparse
import os
import statistics
import subprocess
import time


def cpu_per_wall(runner, processors, seconds):
    start = time.monotonic()
    child = subprocess.Popen([runner, "--seconds", str(seconds), "--processors", str(processors)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    return (usage.ru_utime + usage.ru_stime) / wall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("runners", nargs="+", metavar="RUNNER")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--processors", default="1 4 16")
    args = parser.parse_args()
    counts = [int(n) for n in args.processors.split()]
    samples = {(r, n): [] for r in args.runners for n in counts}
    for _ in range(args.repetitions):
        for n in counts:
            for r in args.runners:
                samples[(r, n)].append(cpu_per_wall(r, n, args.seconds))
    print("host CPU seconds per wall second, idling at the menu (median of %d runs of %g s)"
          % (args.repetitions, args.seconds))
    for r in args.runners:
        print(r)
        for n in counts:
            values = samples[(r, n)]
            print("  %2d processors: %6.3f  (runs: %s)"
                  % (n, statistics.median(values), ", ".join("%.3f" % v for v in values)))


if __name__ == "__main__":
    main()
