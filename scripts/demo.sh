#!/usr/bin/env bash
# The main job: builds the library and the orvane tool, then runs orvane's
# benchmark mode on the bundled samples: each codec's ratio, compression and
# decompression speed, and a verified round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh base
# A build directory of its own, so that the presets' caches stay as they are.
cmake --preset release -B build/demo -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo --target orvane
exec build/demo/tools/orvane/orvane -b tests/data/samples/*
