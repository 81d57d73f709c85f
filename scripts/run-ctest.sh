#!/usr/bin/env bash
# Runs CTest with the given arguments (a preset, or --test-dir DIR) and shows
# what needs reading: every failed test's output in full, why each skipped
# test (or skipped part of a test) was skipped, and one summary line. The
# whole CTest output stays in the build tree's Testing/ folder.
#   scripts/run-ctest.sh --preset default
#   scripts/run-ctest.sh --test-dir build/default
# Tests run CTEST_PARALLEL_LEVEL at a time, by default one per processor;
# those that measure time or memory are marked RUN_SERIAL and run alone.
set -uo pipefail
build=""
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
    case ${args[i]} in
    --preset) build=build/${args[i + 1]} ;;
    --preset=*) build=build/${args[i]#--preset=} ;;
    --test-dir) build=${args[i + 1]} ;;
    esac
done
[[ -n $build ]] || { echo "usage: $0 --preset NAME | --test-dir DIR [ctest arguments]" >&2; exit 2; }
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
mkdir -p "$build/Testing"
log=$build/Testing/ctest-output.log
started=$SECONDS
status=0
ctest "$@" -j "$jobs" --output-on-failure > "$log" 2>&1 || status=$?

# The failures in full: the log without the two lines of each test that passed.
awk '
    /^ *Start +[0-9]+: / { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$/ { next }
    /^Test project / || /^Internal ctest changing into directory/ { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped/ { next }
    /^[0-9]+% tests passed/ || /^Total Test time/ { next }
    /^$/ { blank = 1; next }
    { if (blank && printed) print ""; blank = 0; printed = 1; print }
' "$log" | sed '/^The following tests did not run:/,/^$/d'

# Why tests were skipped: a test that skips itself says why in its output
# (GoogleTest's "Skipped" line and the message after it, the shell tests'
# "SKIP [...]" lines), which CTest keeps for every test in LastTest.log.
skips=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
    /^SKIP \[/ { print "  " name ": " $0; next }
    after_skip { print "  " name ": " $0; after_skip = 0; next }
    /: Skipped$/ { after_skip = 1 }
' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u)
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
if [[ -n $skips ]]; then
    echo "skipped, and why:"
    echo "$skips"
fi

summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
if [[ -z $summary ]]; then
    echo "ctest: no summary (exit status $status); the whole output: $log"
else
    echo "ctest: $summary, $skipped skipped, $((SECONDS - started)) s, $jobs at a time (the whole output: $log)"
fi
exit $status
