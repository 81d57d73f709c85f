#!/usr/bin/env bash
# The codecs' speed in the Linux build beside the win32 and win64 DLLs under
# wine, on this machine in one run: builds the library three times (presets
# release, win32, win64, all with the same build type), builds codec_timing
# against each as a host does (the installed package, bench/timing as a
# project of its own), runs the three programs one after the other pinned to
# one core with the same arguments, and prints one table with the figures of
# all three and the ratios win32/linux and win64/linux.
#
#   bench/timing/compare.sh [--no-build] [--core N] [--rounds R] [--type T] [--out DIR]
#                           [-- codec_timing arguments, e.g. --quick or --seconds 2]
#
#   --no-build  take the three builds as they are
#   --core N    the core to pin to (default: the idlest one over a second)
#   --rounds R  run the three R times, interleaved, and keep each figure's best (default 1)
#   --type T    CMAKE_BUILD_TYPE of all three builds (default Release; the
#               win32 and win64 presets alone would give RelWithDebInfo)
#   --out DIR   where the raw tables go (default build/timing-linux/compare)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

build=1 core="" rounds=1 type=Release out=""
args=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --no-build) build=0 ;;
    --core) core=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --type) type=$2; shift ;;
    --out) out=$2; shift ;;
    --) shift; args=("$@"); break ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
out=${out:-$root/build/timing-linux/compare}

names=(linux win32 win64)
declare -A preset=([linux]=release [win32]=win32 [win64]=win64)
declare -A toolchain=([linux]="" [win32]=cmake/toolchains/i686-w64-mingw32.cmake
                      [win64]=cmake/toolchains/x86_64-w64-mingw32.cmake)
dir() { echo "$root/build/timing-$1"; }
program() {
    if [[ $1 == linux ]]; then echo "$(dir "$1")/timing/codec_timing"
    else echo "$(dir "$1")/timing-stage/bin/codec_timing.exe"; fi
}

# ------------------------------------------------------------------ building
if [[ $build -eq 1 ]]; then
    for n in "${names[@]}"; do
        d=$(dir "$n")
        echo "== building $n in ${d#"$root"/}" >&2
        # Only the library: tests, tools and benchmarks stay out of these builds.
        cmake --preset "${preset[$n]}" -B "$d" -DCMAKE_BUILD_TYPE="$type" -DORVANE_WERROR=ON \
            -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_TOOLS=OFF >/dev/null
        cmake --build "$d" --target orvane_data >/dev/null
        rm -rf "$d/timing-stage"
        cmake --install "$d" --prefix "$d/timing-stage" >/dev/null
        tc=()
        [[ -n ${toolchain[$n]} ]] && tc=(-DCMAKE_TOOLCHAIN_FILE="$root/${toolchain[$n]}")
        cmake -S bench/timing -B "$d/timing" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DORVANE_WERROR=ON \
            "${tc[@]}" -DOrvaneData_DIR="$d/timing-stage/lib/cmake/OrvaneData" >/dev/null
        cmake --build "$d/timing" >/dev/null
    done
fi
for n in "${names[@]}"; do
    [[ -x $(program "$n") || -f $(program "$n") ]] || { echo "compare.sh: no $(program "$n"); build first" >&2; exit 1; }
done

pin=()
run() { # run NAME ARGS...: under wine for the Windows builds, pinned once pin is set
    local n=$1; shift
    if [[ $n == linux ]]; then "${pin[@]}" "$(program "$n")" "$@"
    else "${pin[@]}" tests/windows/wine-run.sh "$(dir "$n")/wineprefix" "$(program "$n")" "$@"; fi
}
# wine starts (and creates the prefix) once before anything is timed; its
# server then stays up for a while, unpinned, and serves the timed run.
for n in win32 win64; do
    run "$n" --help >/dev/null
done

# ------------------------------------------------------------------- running
if [[ -z $core ]]; then
    # The core with the most idle time over one second.
    s1=$(grep '^cpu[0-9]' /proc/stat); sleep 1; s2=$(grep '^cpu[0-9]' /proc/stat)
    core=$(paste <(echo "$s1") <(echo "$s2") | awk '{ n = NF / 2; idle = ($(n + 5) + $(n + 6)) - ($5 + $6);
        if (best == "" || idle > max) { max = idle; best = substr($1, 4) } } END { print best }')
fi
pin=(taskset -c "$core")
mkdir -p "$out"
rm -f "$out"/*.txt
echo "== pinned to core $core, codec_timing ${args[*]:-(defaults)}, $rounds round(s), $type builds" >&2
for ((r = 1; r <= rounds; ++r)); do
    for n in "${names[@]}"; do
        echo "== round $r: $n" >&2
        # (Windows programs write CR LF line ends.)
        if ! run "$n" "${args[@]}" | tr -d '\r' >"$out/$n.$r.txt"; then
            cat "$out/$n.$r.txt" >&2
            echo "compare.sh: $n failed" >&2
            exit 1
        fi
    done
done

# ---------------------------------------------------------------- reporting
# The same inputs everywhere, byte for byte.
for n in win32 win64; do
    if ! diff <(grep '^# input' "$out/linux.1.txt") <(grep '^# input' "$out/$n.1.txt") >/dev/null; then
        echo "compare.sh: the $n build generated other inputs than the Linux build" >&2
        exit 1
    fi
done
for n in "${names[@]}"; do grep -m1 '^# codec_timing' "$out/$n.1.txt"; done
grep '^# input' "$out/linux.1.txt"
echo
awk -v rounds="$rounds" '
    FNR == 1 { n = split(FILENAME, parts, "/"); split(parts[n], f, "."); build = f[1] }
    /^#/ || $1 == "input" { next }
    NF != 5 { print "compare.sh: " FILENAME ": " $0 > "/dev/stderr"; bad = 1; next }
    {
        key = $1 SUBSEP $2
        if (!(key in seen)) { seen[key] = 1; order[++rows] = key; ratio[key] = $3 }
        else if (ratio[key] != $3) { print "compare.sh: ratio differs for " $1 " " $2 " in " build > "/dev/stderr"; bad = 1 }
        if ($4 > c[build, key]) c[build, key] = $4
        if ($5 > d[build, key]) d[build, key] = $5
    }
    function cell(v) { return sprintf(" %8.1f", v) }
    function rel(a, b) { return sprintf(" %6.2f", b > 0 ? a / b : 0) }
    END {
        printf "%-8s %-18s %6s | %-50s | %s\n", "", "", "", "compress MiB/s", "decompress MiB/s"
        printf "%-8s %-18s %6s |%9s%9s%9s %6s %6s |%9s%9s%9s %6s %6s\n", "input", "codec", "ratio",
               "linux", "win32", "win64", "w32/L", "w64/L", "linux", "win32", "win64", "w32/L", "w64/L"
        for (i = 1; i <= rows; ++i) {
            k = order[i]; split(k, kk, SUBSEP)
            line = sprintf("%-8s %-18s %6.4f |", kk[1], kk[2], ratio[k])
            line = line cell(c["linux", k]) cell(c["win32", k]) cell(c["win64", k])
            line = line rel(c["win32", k], c["linux", k]) rel(c["win64", k], c["linux", k]) " |"
            line = line cell(d["linux", k]) cell(d["win32", k]) cell(d["win64", k])
            line = line rel(d["win32", k], d["linux", k]) rel(d["win64", k], d["linux", k])
            print line
            if (kk[2] == "memcpy") continue
            ++codecs
            lc32 += log(c["win32", k] / c["linux", k]); lc64 += log(c["win64", k] / c["linux", k])
            ld32 += log(d["win32", k] / d["linux", k]); ld64 += log(d["win64", k] / d["linux", k])
        }
        printf "%-8s %-25s |%27s %6.2f %6.2f |%27s %6.2f %6.2f\n", "geomean", "(codec rows)", "",
               exp(lc32 / codecs), exp(lc64 / codecs), "", exp(ld32 / codecs), exp(ld64 / codecs)
        if (rounds > 1) printf "(best of %d rounds per figure)\n", rounds
        exit bad
    }' "$out"/linux.*.txt "$out"/win32.*.txt "$out"/win64.*.txt
echo "(raw tables: ${out#"$root"/}/)"
