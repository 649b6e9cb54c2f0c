#!/usr/bin/env bash
# Rewrites the demo screens' baselines (tests/roms/baselines/*.png) from the
# build's current screens, for when a change to a picture is intended. Look
# at the new images before committing them.
#   tests/roms/refresh-baselines.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$root/build}")"
cmake --build "$build" --target rom_tests
cd "$build"
NIMBREL_REFRESH_BASELINES=1 tests/roms/rom_tests
