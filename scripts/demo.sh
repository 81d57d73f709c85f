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
tool=$PWD/build/demo/tools/orvane/orvane
status=0
"$tool" -b tests/data/samples/* || status=$?
# The build installs nothing: say where the tool is, for the README's next steps.
echo
echo "The orvane tool built here: $tool (with unorvane and orvanecat beside it)."
echo "To use it by name: export PATH=\"$(dirname "$tool"):\$PATH\""
exit $status
