#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for the
# given number of seconds, starting from its committed seed corpus.
#   scripts/fuzz.sh [seconds-per-target] [target-name ...]
# New inputs go to a scratch copy; the committed corpora stay as they are.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
seconds=${1:-30}; shift || true
scripts/deps.sh base
scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for source in fuzz/*_fuzz.cpp; do
        name=$(basename "$source" _fuzz.cpp)
        targets+=("$name")
    done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in "${targets[@]}"; do
    corpus=$scratch/$name
    mkdir -p "$corpus"
    [[ -d fuzz/corpus/$name ]] && cp -r "fuzz/corpus/$name/." "$corpus/"
    echo "== fuzz_$name for ${seconds}s"
    status=0
    (cd "$scratch" && "$OLDPWD/build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" \
        -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" > "$scratch/$name.log" 2>&1) || status=$?
    grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' \
        "$scratch/$name.log" || true
    findings=("$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*) # nullglob: only those there
    if [[ $status -ne 0 || ${#findings[@]} -gt 0 ]]; then
        mkdir -p build/fuzz-findings
        [[ ${#findings[@]} -eq 0 ]] || cp "${findings[@]}" build/fuzz-findings/
        tail -n 30 "$scratch/$name.log" >&2
        echo "fuzz_$name failed (exit status $status; failing inputs, if any, copied to build/fuzz-findings/)" >&2
        exit 1
    fi
done
echo "fuzzing: all targets clean"
