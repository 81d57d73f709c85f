#!/bin/bash
# How orvane's compression scales with worker threads: one 64 MB text file
# compressed with -T 1, 2, 4 and 8; prints the time, speed and speed-up over
# one worker of each, and checks that every thread count wrote the same bytes.
#
#   bench/scaling.sh [CODEC] [ORVANE]     (defaults: lz, build/release or build/default)
#
# The file is built once from the system's C headers (real text) into
# ${TMPDIR:-/tmp}/orvane-scaling-64M.txt. Run it on an otherwise idle machine:
# with N workers the speed-up can only reach N when N cores are free.
set -eu

codec=${1:-lz}
here=$(cd "$(dirname "$0")/.." && pwd)
orvane=${2:-}
if [ -z "$orvane" ]; then
    for candidate in "$here/build/release/tools/orvane/orvane" "$here/build/default/tools/orvane/orvane"; do
        if [ -x "$candidate" ]; then orvane=$candidate; break; fi
    done
fi
[ -n "$orvane" ] && [ -x "$orvane" ] || { echo "scaling.sh: build orvane first (cmake --preset release)" >&2; exit 1; }

size=$((64 * 1024 * 1024))
input=${TMPDIR:-/tmp}/orvane-scaling-64M.txt
if [ ! -f "$input" ] || [ "$(stat -c %s "$input")" -ne "$size" ]; then
    headers=$(find /usr/include -name '*.h' -type f | sort | head -4000)
    [ -n "$headers" ] || { echo "scaling.sh: no C headers under /usr/include to build the text from" >&2; exit 1; }
    while :; do
        # shellcheck disable=SC2086
        cat $headers
    done 2> /dev/null | head -c "$size" > "$input"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }

echo "codec $codec, $(nproc) cores online, input $input ($size bytes)"
printf '%-8s %10s %12s %10s\n' threads seconds 'MB/s' speedup
base=""
for n in 1 2 4 8; do
    start=$(seconds)
    "$orvane" -q -f -m "$codec" -T "$n" -o "$work/out.$n.orv" "$input"
    end=$(seconds)
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    [ -n "$base" ] || base=$elapsed
    printf '%-8s %10.2f %12.1f %10.2f\n' "$n" "$elapsed" "$(awk -v s="$size" -v t="$elapsed" 'BEGIN { print s / t / 1e6 }')" \
        "$(awk -v b="$base" -v t="$elapsed" 'BEGIN { print b / t }')"
    if [ "$n" != 1 ]; then
        cmp -s "$work/out.1.orv" "$work/out.$n.orv" || { echo "scaling.sh: -T $n wrote different bytes" >&2; exit 1; }
        rm -f "$work/out.$n.orv"
    fi
done
start=$(seconds)
"$orvane" -q -t -T 8 "$work/out.1.orv"
end=$(seconds)
printf 'test (-t -T 8): %.2f s; compressed to %s bytes\n' "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(stat -c %s "$work/out.1.orv")"
