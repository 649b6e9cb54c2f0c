"""Running the throughput kernels of benchmarks/kernels on nimbrel-run, on
either core, and under qemu-arm: what throughput.py, host_instructions.py and
peak_rss.py share. Builds nothing: the runner and the images come from an
existing build directory (built with NIMBREL_BENCHMARKS=ON).
"""

import json
import os
import re
import subprocess
import sys
import time

MAIN_KB = 67584          # room for 64 private data areas of the largest kernel
LOAD_ADDRESS = "0x8000"
COUNT_BUDGET = 10**15    # deterministic runs: never the limit
CORES = ("translator", "interpreter")


def host_cpu():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def add_build_and_cores_arguments(parser):
    """The build directory and --cores, as every script takes them."""
    parser.add_argument("build", nargs="?", default="build", help="build directory (default ./build)")
    parser.add_argument("--cores", default=" ".join(CORES),
                        help=f"our cores to measure, in this order (default '{' '.join(CORES)}')")


def parse_cores(text):
    """The core names of a --cores option, in order; exits on any other name."""
    cores = text.split()
    unknown = [c for c in cores if c not in CORES]
    if unknown or not cores:
        sys.exit(f"--cores takes names out of {' '.join(CORES)}, not {text!r}")
    return cores


def read_kernels(build, names=None):
    """{kernel: rounds of its full image} from the build's manifest, all or the
    named ones; exits when the build has no runner or no kernels."""
    manifest = os.path.join(build, "benchmarks", "kernels.txt")
    if not os.path.exists(os.path.join(build, "nimbrel-run")) or not os.path.exists(manifest):
        sys.exit(f"{build} has no nimbrel-run or benchmarks/kernels.txt: build with NIMBREL_BENCHMARKS=ON")
    kernels = {}
    with open(manifest) as f:
        for line in f:
            name, rounds = line.split()
            kernels[name] = int(rounds)
    if names:
        missing = [k for k in names.split() if k not in kernels]
        if missing:
            sys.exit(f"no kernel {' '.join(missing)} in {manifest}")
        kernels = {k: kernels[k] for k in names.split()}
    return kernels


def image_path(build, name):
    return os.path.join(build, "arm", name + ".bin")


def kernel_image(build, kernel, variant="full"):
    """The image of `kernel`: its full run, or its build of 1, 2 or 3 rounds ("count1" to "count3")."""
    return image_path(build, f"bench_{kernel}" if variant == "full" else f"bench_{kernel}_{variant}")


def runner_command(build, image, core, processors=1, extra=(), main_kb=MAIN_KB):
    """nimbrel-run on `core` with `image` loaded and started at 0x8000; the
    default machine sizes when main_kb is None."""
    sizes = ("--main-kb", str(main_kb)) if main_kb is not None else ()
    return [os.path.join(build, "nimbrel-run"), *sizes, "--processors", str(processors),
            "--core", core, "--rom", f"{image}@{LOAD_ADDRESS}", "--start", LOAD_ADDRESS, *extra]


def core_in_use(trace):
    """The core the trace log says the machine runs on, or None."""
    found = re.findall(r"[Rr]unning on the (translator|interpreter)", trace)
    return found[-1] if found else None


def note_core(notes, asked, in_use):
    """Adds to `notes`, once, that the machine did not run on the core asked for."""
    if in_use != asked:
        note = f"asked for the {asked}, the machine ran on the {in_use or 'core its trace log does not name'}"
        if note not in notes:
            notes.append(note)


def print_notes(notes):
    for note in notes:
        print(f"\nnote: {note} (trace log)")


def count_passes(build, kernel, core):
    """Instructions of the one-round and the two-round run on `core`,
    counted deterministically."""
    counts = []
    for variant in ("count1", "count2"):
        cmd = runner_command(build, kernel_image(build, kernel, variant), core,
                             extra=("--instructions", str(COUNT_BUDGET), "--count-passes"))
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f"counting {kernel} ({variant}) on the {core} failed with status "
                     f"{r.returncode}:\n{r.stderr}")
        # A runner from before passes of many instructions says only its
        # passes, one instruction each.
        lines = ([l.split() for l in r.stderr.splitlines() if l.startswith("instructions ")] or
                 [l.split() for l in r.stderr.splitlines() if l.startswith("passes ")])
        counts.append(int(lines[0][2]))
    return counts[0], counts[1]


def instructions_per_processor(rounds, one_round, two_rounds):
    """The exact count of a run of `rounds`, from those of 1 and 2 rounds."""
    return one_round + (two_rounds - one_round) * (rounds - 1)


class RunnerRun:
    """One finished run of nimbrel-run on real threads: wall seconds, the
    core its trace log says it ran on, each processor's checksum (R0 at its
    halt), how many processors drew a data area another one drew too, and
    what went wrong."""

    def __init__(self, wall, in_use, checksums, shared, problems):
        self.wall, self.in_use = wall, in_use
        self.checksums, self.shared, self.problems = checksums, shared, problems


def run_kernel(build, kernel, core, processors, variant="full", main_kb=MAIN_KB, wrapper=(), extra=()):
    """Runs `kernel` on every processor until all have halted; `wrapper` is a
    command that runs the runner (valgrind, time), whose exit status is the
    runner's; `extra` are further runner options (--record FILE)."""
    cmd = [*wrapper, *runner_command(build, kernel_image(build, kernel, variant), core, processors,
                                     ("--seconds", "3600", "--registers", "--trace", *extra), main_kb)]
    start = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.perf_counter() - start
    records = [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]
    problems = []
    if r.returncode != 0:
        problems.append(f"nimbrel-run exit status {r.returncode}: {r.stderr.strip()[-300:]}")
    if len(records) != processors:
        problems.append(f"{len(records)} register records for {processors} processors")
    if not all(rec["runState"] == "Halted" for rec in records):
        problems.append("not every processor halted")
    checksums = [rec["usr"][0] for rec in records]
    areas = [rec["usr"][1] for rec in records]
    return RunnerRun(wall, core_in_use(r.stderr), checksums, len(areas) - len(set(areas)), problems)


def run_kernel_stepped(build, kernel, core, budget, slice_=None):
    """Runs `kernel` on one processor on the deterministic stepper for at most
    `budget` instructions, in passes of `slice_` (None: the runner's
    default): wall seconds, its checksum (None when the budget ran out before
    the halt) and what went wrong."""
    slicing = ("--slice", str(slice_)) if slice_ is not None else ()
    cmd = runner_command(build, kernel_image(build, kernel), core, 1,
                         ("--instructions", str(budget), "--registers", *slicing))
    start = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.perf_counter() - start
    records = [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]
    problems = []
    if r.returncode not in (0, 3) or len(records) != 1:
        problems.append(f"nimbrel-run exit status {r.returncode}, {len(records)} register records: "
                        f"{r.stderr.strip()[-300:]}")
        return wall, None, problems
    halted = r.returncode == 0 and records[0]["runState"] == "Halted"
    if r.returncode == 0 and not halted:
        problems.append(f"ended {records[0]['runState']}, not halted")
    return wall, records[0]["usr"][0] if halted else None, problems


def run_at_once(cmd, processes, stderr=None):
    """`processes` copies of `cmd` started together: the wall seconds until
    the last has ended, and each one's standard output and exit status."""
    start = time.perf_counter()
    procs = [subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=stderr, text=True) for _ in range(processes)]
    outputs = [(p.communicate()[0], p.returncode) for p in procs]
    return time.perf_counter() - start, outputs


def run_kernel_processes(build, kernel, core, processes):
    """`processes` runners of one processor each at once, every one with a
    machine of its own: what the host gives separate processes, to tell the
    host's own scaling from the emulator's. Wall seconds, the checksums and
    what went wrong."""
    cmd = runner_command(build, kernel_image(build, kernel), core, 1, ("--seconds", "3600", "--registers"))
    wall, outputs = run_at_once(cmd, processes, stderr=subprocess.DEVNULL)
    checksums, problems = [], []
    for out, status in outputs:
        records = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        if status != 0 or len(records) != 1 or records[0]["runState"] != "Halted":
            problems.append(f"a separate run ended with status {status} and {len(records)} register records")
            continue
        checksums.append(records[0]["usr"][0])
    return wall, checksums, problems


def checksum_problems(checksums, reference):
    """What is wrong with a run's checksums against the first run's."""
    if any(s != reference for s in checksums):
        return [f"checksums {[hex(s) for s in checksums]} differ from {reference:#x}"]
    return []


def run_qemu(qemu, executable, processors):
    """`processors` qemu-arm processes of the kernel's Linux executable at once:
    wall seconds, their checksums and what went wrong."""
    wall, outputs = run_at_once([qemu, executable], processors)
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


def linux_executable(build, kernel):
    return os.path.join(build, "benchmarks", "linux", kernel)


def mips(instructions, seconds):
    return instructions / seconds / 1e6


def print_failures(failures):
    """Prints the failures, if any; the script's exit status."""
    if not failures:
        return 0
    print("\nFAILURES:")
    for f in failures:
        print("  " + f)
    return 1
