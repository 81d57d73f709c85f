#!/usr/bin/env bash
# Two builds of orvane_bench side by side in one run: the same benchmarks of
# an old and a new binary, interleaved round by round on one core, each
# figure the median of its rounds. Prints one table: MB/s of old and new and
# their ratio, for every benchmark both binaries have (rows only one has are
# listed after it, with their figure alone).
#
#   bench/compare_builds.sh OLD NEW [--rounds R] [--core N] [--filter REGEX] [--min-time S] [--per-row]
#
#   OLD, NEW     orvane_bench binaries (e.g. a worktree's build of the commit
#                before a change, and build/release/bench/orvane_bench)
#   --rounds R   runs of each binary, alternating (default 3)
#   --core N     the core both are pinned to (default 0)
#   --filter RE  --benchmark_filter for both (default: everything)
#   --min-time S --benchmark_min_time per benchmark (default 0.2)
#   --per-row    alternate the binaries row by row rather than run by run
#                (each row's rounds then lie seconds apart rather than
#                minutes, which holds up better on a machine whose speed
#                drifts; the first binary of a round alternates too)
#
# Throughput comes from Google Benchmark's bytes_per_second: input bytes per
# second in both directions.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
old=$1 new=$2
shift 2
rounds=3 core=0 filter=. min_time=0.2 per_row=0
while [[ $# -gt 0 ]]; do
    case $1 in
    --rounds) rounds=$2; shift ;;
    --core) core=$2; shift ;;
    --filter) filter=$2; shift ;;
    --min-time) min_time=$2; shift ;;
    --per-row) per_row=1 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { # binary filter -> CSV rows (with the header)
    taskset -c "$core" "$1" --benchmark_filter="$2" --benchmark_min_time="$min_time" \
        --benchmark_format=csv 2>/dev/null | sed -n '/^name,/,$p'
}
if ((per_row)); then
    mapfile -t rows < <("$new" --benchmark_filter="$filter" --benchmark_list_tests 2>/dev/null)
    for ((r = 1; r <= rounds; ++r)); do
        sides=(old new)
        ((r % 2)) || sides=(new old)
        for row in "${rows[@]}"; do
            for side in "${sides[@]}"; do
                binary=$old
                [[ $side == new ]] && binary=$new
                out=$work/$side.$r.csv
                if [[ -s $out ]]; then run "$binary" "^${row}\$" | tail -n +2 >>"$out"; else run "$binary" "^${row}\$" >"$out"; fi
            done
        done
    done
else
    for ((r = 1; r <= rounds; ++r)); do
        for side in old new; do
            binary=$old
            [[ $side == new ]] && binary=$new
            run "$binary" "$filter" >"$work/$side.$r.csv"
        done
    done
fi

# name -> median MB/s per side; the column of bytes_per_second is found by its header.
awk -F, -v rounds="$rounds" '
    function median(list,    n, values, i, j, t) {
        n = split(list, values, " ")
        for (i = 1; i <= n; ++i)
            for (j = i + 1; j <= n; ++j)
                if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    FNR == 1 {
        side = FILENAME; sub(/.*\//, "", side); sub(/\..*/, "", side)
        for (i = 1; i <= NF; ++i) if ($i == "bytes_per_second") column = i
        next
    }
    {
        name = $1; gsub(/"/, "", name)
        if ($column == "") next
        figures[side, name] = figures[side, name] " " ($column / 1e6)
        if (!((name) in seen)) { seen[name] = 1; order[++count] = name }
    }
    END {
        printf "%-48s %12s %12s %8s\n", "benchmark", "old MB/s", "new MB/s", "new/old"
        for (k = 1; k <= count; ++k) {
            name = order[k]
            if (("old", name) in figures && ("new", name) in figures) {
                o = median(figures["old", name]); n = median(figures["new", name])
                printf "%-48s %12.1f %12.1f %8.2f\n", name, o, n, (o > 0 ? n / o : 0)
            }
        }
        for (k = 1; k <= count; ++k) {
            name = order[k]
            if (!(("old", name) in figures) || !(("new", name) in figures)) {
                s = (("old", name) in figures) ? "old" : "new"
                printf "%-48s %12s %12s %8s\n", name,
                       s == "old" ? sprintf("%.1f", median(figures["old", name])) : "-",
                       s == "new" ? sprintf("%.1f", median(figures["new", name])) : "-", ""
            }
        }
    }' "$work"/old.*.csv "$work"/new.*.csv
