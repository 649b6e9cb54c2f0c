#!/bin/bash
# Whole-program throughput against qemu-arm: see throughput.py --help.
# Usage: benchmarks/run-throughput.sh [BUILD_DIR] [--repetitions N]
#        [--processors "1 2 4 15"] [--kernels "alu fib"]
#        [--cores "translator interpreter"] [--processes]
exec python3 "$(dirname "$0")/throughput.py" "$@"
