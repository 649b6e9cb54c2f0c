#!/usr/bin/env python3
"""hot_paths_benchmark of two builds side by side: the two executables run
alternately, run by run, so that both see the same host; prints each
benchmark's median time in each build and B's speed as a ratio to A's.
Benchmarks only one of the builds has are left out. Builds nothing.

    benchmarks/compare_hot_paths.py OLD_BUILD NEW_BUILD [--rounds 5]
        [--filter REGEX]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys


def run(build, pattern):
    """{benchmark name: real time in ns} of one run of the build's benchmark."""
    exe = os.path.join(build, "benchmarks", "hot_paths_benchmark")
    out = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_filter={pattern}"],
                         capture_output=True, text=True, check=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        times[b["name"]] = b["real_time"] * scale
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()
    samples = {args.old: {}, args.new: {}}
    for _ in range(args.rounds):
        for build in (args.old, args.new):
            for name, t in run(build, args.filter).items():
                samples[build].setdefault(name, []).append(t)
    print(f"| benchmark | {args.old} ns | {args.new} ns | speed {args.new} / {args.old} |")
    print("|---|---:|---:|---:|")
    for name in samples[args.old]:
        if name not in samples[args.new]:
            continue
        old, new = (statistics.median(samples[b][name]) for b in (args.old, args.new))
        print(f"| {name} | {old:.1f} | {new:.1f} | {old / new:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
