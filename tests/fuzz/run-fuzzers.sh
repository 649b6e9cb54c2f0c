#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) in
# BUILD_DIR (default build-fuzz) and runs each for NIMBREL_FUZZ_SECONDS
# seconds (default 60), or only the fuzzers NIMBREL_FUZZERS names.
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
  recording_fuzzer gdb_packet_fuzzer gdb_session_fuzzer core_difference_fuzzer)
# NIMBREL_FUZZERS="a b" runs only those.
if [ -n "${NIMBREL_FUZZERS:-}" ]; then read -r -a fuzzers <<<"$NIMBREL_FUZZERS"; fi

cmake --preset fuzz -B "$build"
cmake --build "$build" --target "${fuzzers[@]}"

# The ROM fuzzer's seeds (its input is the row's address and the start
# address, little-endian words, then the image): the assembled test programs
# at 0x8000, started there, and the ROM images, the OS at 0 entered through
# its reset vector.
rom_seeds="$build/fuzz-seeds/rom_fuzzer"
if [[ " ${fuzzers[*]} " == *" rom_fuzzer "* ]]; then
  rm -rf "$rom_seeds"
  mkdir -p "$rom_seeds"
  for image in "$build"/arm/rom_seed_*.bin "$build"/arm/rom_seed_*.elf "$build/arm/rom_basic.bin"; do
    { printf '\x00\x80\x00\x00\x00\x80\x00\x00'; cat "$image"; } >"$rom_seeds/$(basename "$image")"
  done
  { printf '\x00\x00\x00\x00\x00\x00\x00\x00'; cat "$build/arm/rom_os.bin"; } >"$rom_seeds/rom_os.bin"
fi

# Extra arguments and seed folders of some fuzzers.
declare -A extra=([rom_fuzzer]="-max_len=16384" [gdb_session_fuzzer]="-max_len=4096")
declare -A seeds=([rom_fuzzer]="$rom_seeds" [gdb_session_fuzzer]="$root/tests/fuzz/seeds/gdb_session_fuzzer"
  [recording_fuzzer]="$root/tests/fuzz/seeds/recording_fuzzer")

failed=()
for fuzzer in "${fuzzers[@]}"; do
  corpus="$build/fuzz-corpus/$fuzzer"
  artifacts="$build/fuzz-artifacts/$fuzzer"
  mkdir -p "$corpus" "$artifacts"
  work="$(mktemp -d "${TMPDIR:-/tmp}/nimbrel-fuzz.XXXXXX")"
  echo "== $fuzzer for ${seconds}s in $work"
  # shellcheck disable=SC2086 # the extra arguments are words
  if (cd "$work" && "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" ${extra[$fuzzer]:-} \
        "$corpus" ${seeds[$fuzzer]:-} </dev/null); then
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
