#!/usr/bin/env bash
# Builds and runs the whole test suite with CTest.
#   scripts/test.sh [preset]     presets: default (the default), debug, release,
#                                asan, tsan, m32 (32-bit x86), win32 and win64
#                                (the Windows DLL, cross-built; the suite runs
#                                under wine, whose prefix lives in the build tree)
# Warnings are errors here, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/deps.sh base
if [[ $preset == m32 ]]; then scripts/deps.sh m32; fi
if [[ $preset == win32 || $preset == win64 ]]; then scripts/deps.sh win; fi
cmake --preset "$preset" -DORVANE_WERROR=ON >/dev/null
cmake --build --preset "$preset"
if [[ $preset == win32 || $preset == win64 ]]; then
    # The wine prefix is made before CTest lists the tests (under wine too).
    started=$SECONDS
    tests/windows/wine-run.sh "$PWD/build/$preset/wineprefix"
    echo "wine prefix ready after $((SECONDS - started)) s"
fi
status=0
# Failures in full, why tests were skipped, one summary line; the tests run
# one per processor at a time (CTEST_PARALLEL_LEVEL sets another number).
ctest_args=()
if [[ $preset == win32 || $preset == win64 ]]; then
    # wine now and then fails to start one of many programs started at once
    # ("Application could not be started ... ShellExecuteEx failed"), before
    # the test has run: a test that fails under wine runs once more, and the
    # output of its first run stays in the log.
    ctest_args=(--repeat until-pass:2)
fi
scripts/run-ctest.sh --preset "$preset" "${ctest_args[@]}" || status=$?
# The Python package's tests (pytest), after the C++ suite, against the package
# this build made (presets that leave the package out have none) and this
# build's orvane tool; Debian's interpreter, whatever python3 comes first.
package=$PWD/build/$preset/python/package
if [[ -f $package/orvane/__init__.py ]]; then
    PYTHONPATH=$package ORVANE_TOOL=$PWD/build/$preset/tools/orvane/orvane \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || status=$?
fi
if [[ $preset == win32 || $preset == win64 ]]; then
    # No wine server outlives the run.
    WINEPREFIX=$PWD/build/$preset/wineprefix wineserver -k 2>/dev/null || true
fi
exit $status
