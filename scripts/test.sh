#!/usr/bin/env bash
# Builds and runs the whole test suite with CTest.
#   scripts/test.sh [preset]     presets: default (the default), debug, release,
#                                asan, tsan, m32 (32-bit x86)
# Warnings are errors here, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/deps.sh base
if [[ $preset == m32 ]]; then scripts/deps.sh m32; fi
cmake --preset "$preset" -DORVANE_WERROR=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
