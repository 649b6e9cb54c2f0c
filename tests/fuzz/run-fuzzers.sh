#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) in
# BUILD_DIR (default build-fuzz) and runs each for NIMBREL_FUZZ_SECONDS
# seconds (default 60).
# Each fuzzer runs in a fresh temporary working directory, since emulated
# programs save host files there through OS_File; it is removed afterwards.
# Corpora and crash artifacts are kept under BUILD_DIR. Any finding (crash,
# sanitizer report, leak, hang) makes the script exit non-zero.
#   usage: tests/fuzz/run-fuzzers.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-fuzz}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
cd "$root"
seconds="${NIMBREL_FUZZ_SECONDS:-60}"
fuzzers=(instruction_fuzzer block_fuzzer vdu_fuzzer os_call_fuzzer rom_fuzzer charset_fuzzer runner_options_fuzzer image_fuzzer
  gdb_packet_fuzzer core_difference_fuzzer)

cmake --preset fuzz -B "$build"
cmake --build "$build" --target "${fuzzers[@]}"

failed=()
for fuzzer in "${fuzzers[@]}"; do
  corpus="$build/fuzz-corpus/$fuzzer"
  artifacts="$build/fuzz-artifacts/$fuzzer"
  mkdir -p "$corpus" "$artifacts"
  work="$(mktemp -d "${TMPDIR:-/tmp}/nimbrel-fuzz.XXXXXX")"
  echo "== $fuzzer for ${seconds}s in $work"
  if (cd "$work" && "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" </dev/null); then
    echo "== $fuzzer: no findings"
  else
    echo "== $fuzzer: FINDING (artifacts in $artifacts)"
    failed+=("$fuzzer")
  fi
  rm -rf "$work"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzers with findings: ${failed[*]}"
  exit 1
fi
echo "All fuzzers ran ${seconds}s without findings."
