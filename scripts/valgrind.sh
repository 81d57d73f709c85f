#!/usr/bin/env bash
# Runs the unit tests under valgrind's memcheck (uninitialised reads, invalid
# accesses, leaks) on the default build.
#   scripts/valgrind.sh [gtest-filter]
# The test binary's own operator new (allocation-failure injection) stays in
# place: valgrind is told not to intercept allocators of the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-*}
scripts/deps.sh base
scripts/deps.sh valgrind
[[ -x build/default/tests/orvane_tests ]] || { cmake --preset default >/dev/null && cmake --build --preset default; }
# Death tests fork and die on purpose; memcheck only slows them down.
valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --soname-synonyms=somalloc=nouserintercepts \
    build/default/tests/orvane_tests --gtest_brief=1 --gtest_filter="${filter}:-*Death*:OverRead.TheGuardPage*"
