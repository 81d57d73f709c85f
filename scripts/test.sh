#!/usr/bin/env bash
# Builds and runs the whole test suite with CTest.
#   scripts/test.sh [preset]     presets: default (the default), debug, release, asan
# Warnings are errors here, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/deps.sh base
cmake --preset "$preset" -DORVANE_WERROR=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
