#!/usr/bin/env bash
# The main job: builds the library and the orvane tool, then runs orvane's
# benchmark mode on the bundled samples: each codec's ratio, compression and
# decompression speed, and a verified round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh base
cmake --preset release -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release --target orvane
exec build/release/tools/orvane/orvane -b tests/data/samples/*
