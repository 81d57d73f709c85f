#!/usr/bin/env bash
# scripts/run-ctest.sh on a small CTest project of its own: a failed test's
# output in full, nothing of the tests that passed, why each skipped test (or
# skipped part of one) was skipped, and one summary line.
#   run_ctest_output.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=${1:?source dir}; work=${2:?work dir}
rm -rf "$work"; mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(RunCtestCheck NONE)
enable_testing()
foreach(n 1 2 3)
    add_test(NAME passes.${n} COMMAND sh -c "echo all went well ${n}")
endforeach()
add_test(NAME fails COMMAND sh -c "echo first line of the failure; echo second line of the failure; exit 1")
add_test(NAME skips COMMAND sh -c "echo '[ RUN      ] Widget.Works'; echo 'widget_test.cpp:12: Skipped'; echo 'no widget on this machine'; echo '[  SKIPPED ] Widget.Works'")
set_tests_properties(skips PROPERTIES SKIP_REGULAR_EXPRESSION "[[]  SKIPPED ]")
add_test(NAME skips.part COMMAND sh -c "echo 'SKIP [part]: no pseudo-terminal here; the terminal checks did not run'; echo 'part: ok'")
CMAKE
cmake -S "$work/project" -B "$work/build" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
status=0
CTEST_PARALLEL_LEVEL=3 "$source_dir/scripts/run-ctest.sh" --test-dir "$work/build" > "$work/out" 2>&1 || status=$?

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[[ $status -ne 0 ]] || fail "a failed test gave exit status 0"
grep -q '^first line of the failure$' "$work/out" && grep -q '^second line of the failure$' "$work/out" ||
    fail "the failed test's output is not shown in full"
! grep -q 'passes\.\|all went well' "$work/out" || fail "tests that passed are shown"
grep -q 'skips: no widget on this machine' "$work/out" || fail "no reason for the skipped test"
grep -q 'skips.part: SKIP \[part\]: no pseudo-terminal here' "$work/out" || fail "no reason for the skipped part"
[[ $(grep -c '^ctest: ' "$work/out") -eq 1 ]] || fail "not one summary line"
grep -q '^ctest: 83% tests passed, 1 tests failed out of 6, 1 skipped, .* 3 at a time' "$work/out" ||
    fail "summary: $(grep '^ctest: ' "$work/out")"
grep -q 'passes.1 .*Passed' "$work/build/Testing/ctest-output.log" ||
    fail "the whole output is not kept in Testing/ctest-output.log"
if [[ $failures -ne 0 ]]; then
    echo "--- what run-ctest.sh printed:"; cat "$work/out"
    exit 1
fi
echo "run-ctest.sh: failures in full, skips with their reasons, one summary line"
