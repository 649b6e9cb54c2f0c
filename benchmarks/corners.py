#!/usr/bin/env python3
"""The slow corners of the emulator, each measured side by side with the
usual case, run by run in one loop, medians of several runs:

  stepped   every kernel on one processor on the deterministic stepper
            (--instructions N, the processors stepped on one thread, in
            passes of --slice instructions, the runner's default unless
            given) against the same processor on its own thread (--seconds):
            instructions per second of each and the ratio, on each core.
            Both run the whole kernel unless --stepped-instructions cuts the
            stepped run shorter.
  watch     every kernel on one processor with a write watchpoint set that
            is never hit (at WATCH_ADDRESS, which no kernel touches) against
            none, both through the runner's GDB server (Z2, then c, timed
            from the continue to the stop reply), on each core; then the
            same with WATCH_PROCESSORS processors on host threads, the
            watchpoint set on every one of them.
  recording every kernel on one processor on the recording schedule
            (--record, the whole run written to a temporary file) against
            the same processor on its own thread: instructions per second of
            each, the ratio threads / recorded and the recording's size, on
            each core; then the kernel on RECORDED_PROCESSORS processors
            recorded (all of them on one host thread: the machine's
            instructions per second) against one processor on its thread.
  selfmod   code that changes itself: the selfmod kernel (a loop that
            rewrites one of its own instructions every round), selfmod_call
            (a routine that rewrites an instruction further on in itself and
            runs it in the same call: a store into the block being run) and
            selfmod_pair (two processors: one rewrites an instruction of a
            loop the other runs): rounds per second on each core, the ratio
            translator / interpreter, and under qemu-arm for the
            one-processor kernels; then the translator's counts after one
            run of each (benchmarks/translator_counts).

Every run's checksum is compared with the first threaded run's. Builds
nothing: it takes the runner and the images from an existing build.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from gdb_remote import RemoteClient
from kernel_runs import (COUNT_BUDGET, add_build_and_cores_arguments, checksum_problems,
                         count_passes, host_cpu, instructions_per_processor, kernel_image, linux_executable, mips,
                         note_core, parse_cores, print_failures, print_notes, read_kernels, run_kernel,
                         run_kernel_stepped, run_qemu, runner_command)

WATCH_ADDRESS = 0x80000  # above every image at 0x8000, below the data areas at 0x100000
WATCH_PROCESSORS = 4       # the watch section's machine of several processors on threads
RECORDED_PROCESSORS = 16   # the recording section's machine of many processors
SECTIONS = ("stepped", "watch", "recording", "selfmod")
SELFMOD_KERNELS = ("selfmod", "selfmod_call")  # one processor, also under qemu-arm
PAIR_KERNEL = "selfmod_pair"                   # two processors


class Checks:
    """The first threaded checksum of each kernel, and what went wrong."""

    def __init__(self):
        self.references, self.failures, self.notes = {}, [], []

    def threaded(self, build, kernel, core, label, processors=1):
        """One threaded run of `kernel`, checked: its wall seconds."""
        run = run_kernel(build, kernel, core, processors)
        note_core(self.notes, core, run.in_use)
        if run.checksums:
            self.references.setdefault(kernel, run.checksums[0])
        self.check(label, run.problems, run.checksums, kernel)
        return run.wall

    def check(self, label, problems, checksums, kernel):
        reference = self.references.get(kernel)
        if reference is not None:
            problems = problems + checksum_problems(checksums, reference)
        self.failures += [f"{label}: {p}" for p in problems]


def print_table(header, rows):
    print("\n| " + " | ".join(header) + " |")
    print("|---|" + "---:|" * (len(header) - 1))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print(flush=True)


def stepped_against_threads(build, kernels, cores, repetitions, budget, slice_, checks):
    rows = []
    for kernel, rounds in kernels.items():
        for core in cores:
            total = instructions_per_processor(rounds, *count_passes(build, kernel, core))
            steps = total if budget is None else min(total, budget)
            walls = {"stepped": [], "threads": []}
            for _ in range(repetitions):
                label = f"stepped {kernel} {core}"
                walls["threads"].append(checks.threaded(build, kernel, core, label + " (threads)"))
                wall, checksum, problems = run_kernel_stepped(build, kernel, core,
                                                              COUNT_BUDGET if steps == total else steps, slice_)
                walls["stepped"].append(wall)
                checks.check(label, problems, [checksum] if checksum is not None else [], kernel)
            stepped, threads = (statistics.median(walls[side]) for side in ("stepped", "threads"))
            row = [kernel, core, str(steps), f"{mips(steps, stepped):.1f}", str(total),
                   f"{mips(total, threads):.1f}", f"{(total / threads) / (steps / stepped):.3g}"]
            print(f"  {kernel} {core}: stepped {mips(steps, stepped):.1f} MIPS ({stepped:.3f} s), "
                  f"threads {mips(total, threads):.1f} MIPS ({threads:.3f} s)", flush=True)
            rows.append(row)
    print_table(["kernel", "core", "stepped instructions", "stepped MIPS", "threaded instructions",
                 "threaded MIPS", "threaded / stepped"], rows)


def run_under_gdb(build, kernel, core, watch, processors=1):
    """One run of `kernel` on `processors` processors on host threads through
    the GDB server, with a write watchpoint at WATCH_ADDRESS (set on every
    processor) or without: seconds from the continue to the stop reply once
    all have halted, the checksums and what went wrong."""
    cmd = runner_command(build, kernel_image(build, kernel), core, processors,
                         ("--gdb", "127.0.0.1:0", "--registers"))
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    where = None
    for line in proc.stderr:
        where = re.search(r"GDB server listening on ([0-9.]+):(\d+)", line)
        if where:
            break
    if not where:
        proc.kill()
        proc.communicate()
        return 0.0, [], ["the runner named no GDB port"]
    problems, wall = [], 0.0
    client = RemoteClient(where.group(1), int(where.group(2)))
    try:
        if watch:
            answer = client.request(f"Z2,{WATCH_ADDRESS:x},4")
            if answer != "OK":
                problems.append(f"Z2 answered {answer!r}")
        start = time.perf_counter()
        stop = client.request("c")
        wall = time.perf_counter() - start
        if not stop.startswith("W"):
            problems.append(f"the continue stopped with {stop!r}, not the end of the program")
    finally:
        client.close()
    if problems:
        proc.kill()
    out, _ = proc.communicate(timeout=60)
    records = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
    if not problems and (proc.returncode != 0 or len(records) != processors):
        problems.append(f"nimbrel-run exit status {proc.returncode}, {len(records)} register records")
    return wall, [rec["usr"][0] for rec in records if rec["runState"] == "Halted"], problems


def watchpoint_against_none(build, kernels, cores, repetitions, checks):
    rows = []
    for processors in (1, WATCH_PROCESSORS):
        for kernel in kernels:
            if kernel not in checks.references:
                checks.threaded(build, kernel, cores[0], f"watch {kernel} {cores[0]} (reference)")
            for core in cores:
                walls = {True: [], False: []}
                for _ in range(repetitions):
                    for watch in (False, True):
                        wall, checksums, problems = run_under_gdb(build, kernel, core, watch, processors)
                        walls[watch].append(wall)
                        checks.check(f"watch {kernel} {core} x{processors} {'one watchpoint' if watch else 'none'}",
                                     problems, checksums, kernel)
                none, one = (statistics.median(walls[w]) for w in (False, True))
                print(f"  {kernel} {core} x{processors}: none {none:.3f} s, one watchpoint {one:.3f} s", flush=True)
                rows.append([kernel, str(processors), core, f"{none:.3f}", f"{one:.3f}", f"{one / none:.2f}"])
    print_table(["kernel", "processors", "core", "no watchpoint s", "one watchpoint s", "slowdown"], rows)


def run_kernel_recorded(build, kernel, core, processors, path):
    """run_kernel on the recording schedule, the recording written to `path`:
    its RunnerRun, two processors sharing a data area counted as a problem
    (the instruction count would not be the kernel's), and the recording's
    bytes."""
    run = run_kernel(build, kernel, core, processors, extra=("--record", path))
    if run.shared:
        run.problems.append("two processors shared a data area: the instruction count is not the kernel's")
    return run, os.path.getsize(path) if os.path.exists(path) else 0


def recording_against_threads(build, kernels, cores, repetitions, checks):
    """Each repetition runs, one after the other: one processor on its thread,
    one recorded, RECORDED_PROCESSORS recorded. Each processor of the
    recorded machine takes its own data area and runs the kernel's count."""
    single, many = [], []
    with tempfile.TemporaryDirectory(prefix="nimbrel-corners-") as tmp:
        path = os.path.join(tmp, "run.nrec")
        for kernel, rounds in kernels.items():
            for core in cores:
                total = instructions_per_processor(rounds, *count_passes(build, kernel, core))
                walls = {"threads": [], 1: [], RECORDED_PROCESSORS: []}
                sizes = {1: [], RECORDED_PROCESSORS: []}
                for _ in range(repetitions):
                    label = f"recording {kernel} {core}"
                    walls["threads"].append(checks.threaded(build, kernel, core, label + " (threads)"))
                    for processors in (1, RECORDED_PROCESSORS):
                        run, size = run_kernel_recorded(build, kernel, core, processors, path)
                        note_core(checks.notes, core, run.in_use)
                        walls[processors].append(run.wall)
                        sizes[processors].append(size)
                        checks.check(f"{label} x{processors} (recorded)", run.problems, run.checksums, kernel)
                threads, one, sixteen = (statistics.median(walls[side])
                                         for side in ("threads", 1, RECORDED_PROCESSORS))
                print(f"  {kernel} {core}: threads {mips(total, threads):.1f} MIPS ({threads:.3f} s), recorded "
                      f"{mips(total, one):.1f} MIPS ({one:.3f} s), x{RECORDED_PROCESSORS} recorded "
                      f"{mips(total * RECORDED_PROCESSORS, sixteen):.1f} MIPS ({sixteen:.3f} s)", flush=True)
                single.append([kernel, core, str(total), f"{mips(total, threads):.1f}", f"{mips(total, one):.1f}",
                               f"{one / threads:.3g}", f"{statistics.median(sizes[1]) / 1024:.0f}"])
                many.append([kernel, core, str(total * RECORDED_PROCESSORS),
                             f"{mips(total * RECORDED_PROCESSORS, sixteen):.1f}", f"{mips(total, threads):.1f}",
                             f"{(total / threads) / (total * RECORDED_PROCESSORS / sixteen):.3g}",
                             f"{statistics.median(sizes[RECORDED_PROCESSORS]) / 1024:.0f}"])
    print_table(["kernel", "core", "instructions", "threaded MIPS", "recorded MIPS", "threads / recorded",
                 "recording KB"], single)
    print(f"{RECORDED_PROCESSORS} processors recorded (one host thread) against one processor on its thread:")
    print_table(["kernel", "core", "machine instructions", f"x{RECORDED_PROCESSORS} recorded MIPS",
                 "x1 threaded MIPS", "threads / recorded", "recording KB"], many)


def read_pair_kernels(build):
    """{kernel: rounds} of the two-processor kernels the build lists."""
    with open(os.path.join(build, "benchmarks", "pair_kernels.txt")) as f:
        return {name: int(rounds) for name, rounds in (line.split() for line in f)}


def selfmod_rounds(build, kernel, rounds, processors, cores, qemu, repetitions, checks):
    """Rows of rounds per second of `kernel` on each core (and qemu-arm)."""
    qemu = qemu if processors == 1 else None
    walls = {side: [] for side in (*cores, *(["qemu-arm"] if qemu else []))}
    for _ in range(repetitions):
        for core in cores:
            walls[core].append(checks.threaded(build, kernel, core, f"{kernel} {core}", processors))
        if qemu:
            wall, sums, problems = run_qemu(qemu, linux_executable(build, kernel), 1)
            walls["qemu-arm"].append(wall)
            checks.check(f"{kernel} qemu-arm", problems, sums, kernel)
    medians = {side: statistics.median(w) for side, w in walls.items()}
    rows = []
    for side, wall in medians.items():
        versus = [f"{medians['interpreter'] / wall:.2f}" if "interpreter" in medians else "",
                  f"{medians['qemu-arm'] / wall:.2f}" if qemu else "n/a"]
        rows.append([kernel, str(processors), side, str(rounds), f"{wall:.3f}", f"{rounds / wall:.0f}", *versus])
        print(f"  {kernel} {side}: {wall:.3f} s", flush=True)
    return rows


def translator_counts(build, kernel, processors):
    """The translator's counts of each processor after one threaded run."""
    tool = os.path.join(build, "benchmarks", "translator_counts")
    r = subprocess.run([tool, kernel_image(build, kernel), str(processors)], capture_output=True, text=True)
    if r.returncode != 0:
        return None, f"translator_counts {kernel}: status {r.returncode}: {r.stderr.strip()[-300:]}"
    return [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")], None


def selfmod_section(build, cores, qemu, repetitions, checks):
    runs = [(k, rounds, 1) for k, rounds in read_kernels(build, " ".join(SELFMOD_KERNELS)).items()]
    runs += [(k, rounds, 2) for k, rounds in read_pair_kernels(build).items() if k == PAIR_KERNEL]
    rows = []
    for kernel, rounds, processors in runs:
        rows += selfmod_rounds(build, kernel, rounds, processors, cores, qemu, repetitions, checks)
    print_table(["kernel", "processors", "side", "rounds", "median s", "rounds per second", "x interpreter",
                 "x qemu-arm"], rows)
    fields = ("blocksTranslated", "flushes", "staleBlocks", "backOffs", "interpretedRuns", "chainsPatched",
              "codeBytesUsed", "codeBytes")
    rows = []
    for kernel, _, processors in runs:
        counts, problem = translator_counts(build, kernel, processors)
        if problem:
            checks.failures.append(problem)
            continue
        rows += [[kernel, str(c["processor"]), *(str(c[f]) for f in fields)] for c in counts]
    print("Translator counts after one threaded run:")
    print_table(["kernel", "processor", *fields], rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_build_and_cores_arguments(ap)
    ap.add_argument("--repetitions", type=int, default=3, help="runs of each side (default 3)")
    ap.add_argument("--kernels", default=None, help="kernel names for stepped, watch and recording (default all)")
    ap.add_argument("--sections", default=" ".join(SECTIONS), help=f"of {' '.join(SECTIONS)} (default all)")
    ap.add_argument("--stepped-instructions", type=int, default=None,
                    help="the stepped run is cut after this many instructions (default: the whole kernel)")
    ap.add_argument("--slice", type=int, default=None,
                    help="the stepped run's instructions per pass (default: the runner's)")
    ap.add_argument("--qemu", default=shutil.which("qemu-arm"), help="qemu-arm for selfmod's comparison")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    kernels = read_kernels(build, args.kernels)
    cores = parse_cores(args.cores)
    sections = args.sections.split()
    if any(s not in SECTIONS for s in sections):
        sys.exit(f"--sections takes names out of {' '.join(SECTIONS)}, not {args.sections!r}")
    print(f"host: {host_cpu()}, {os.cpu_count()} logical processors; medians of {args.repetitions} runs, "
          f"the sides interleaved\n")
    checks = Checks()
    if "stepped" in sections:
        print("Stepped (deterministic) against threads, one processor:", flush=True)
        stepped_against_threads(build, kernels, cores, args.repetitions, args.stepped_instructions, args.slice,
                                checks)
    if "watch" in sections:
        print(f"One write watchpoint never hit ({WATCH_ADDRESS:#x}) against none, through the GDB server:",
              flush=True)
        watchpoint_against_none(build, kernels, cores, args.repetitions, checks)
    if "recording" in sections:
        print("Recorded (--record, the whole run) against threads:", flush=True)
        recording_against_threads(build, kernels, cores, args.repetitions, checks)
    if "selfmod" in sections:
        print("Code that changes itself, on threads:", flush=True)
        selfmod_section(build, cores, args.qemu, args.repetitions, checks)
    print_notes(checks.notes)
    return print_failures(checks.failures)


if __name__ == "__main__":
    sys.exit(main())
