#!/bin/bash
# Runs the real orvane binary on real files. Usage: tool_tests.sh ORVANE CASE WORKDIR DATADIR
# Each CASE is one ctest test; it works in its own empty WORKDIR.
set -u

ORVANE=$1
CASE=$2
WORK=$3
DATA=$4

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1

failures=0
fail() {
    echo "FAIL [$CASE]: $*" >&2
    failures=$((failures + 1))
}

# Whether a pseudo-terminal can be had (not in a container without /dev/pts);
# the tests that need one say that they are skipped.
have_pty() {
    if command -v script > /dev/null && script -qec true /dev/null > /dev/null 2>&1; then
        return 0
    fi
    echo "SKIP [$CASE]: no pseudo-terminal here; the terminal checks did not run"
    return 1
}

# The codecs, as the help lists them.
available_codecs() {
    "$ORVANE" --help | sed -n 's/^  [0-5]  \([a-z-]*\) .*/\1/p'
}

# Test data: text-like lines, incompressible bytes, long runs, small integers.
make_inputs() {
    : > empty
    printf 'x' > one
    seq 1 10000 | sed 's/$/ the quick brown fox jumps over the lazy dog/' > text
    head -c 150000 /dev/urandom > random
    { head -c 70000 /dev/zero; printf 'abc'; head -c 5000 /dev/zero | tr '\0' 'q'; head -c 40000 /dev/zero; } > runs
    seq 0 3 60000 | tr '\n' '\0' > ints
    head -c 8192 /dev/urandom > exact # exactly two 4 KiB frames
}

# expect_failure PATTERN COMMAND...: exit status 1, exactly one line on stderr matching PATTERN.
expect_failure() {
    local pattern=$1
    shift
    "$@" > stdout.txt 2> stderr.txt
    local status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, wanted 1: $*"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "wanted one line on stderr: $* -> $(cat stderr.txt)"
    grep -Eq -- "$pattern" stderr.txt || fail "stderr '$(cat stderr.txt)' does not match '$pattern': $*"
}

# No temporary files left behind in the working folder.
no_temporaries() {
    local left
    left=$(ls -A | grep '^\.' || true)
    [ -z "$left" ] || fail "temporary files left: $left"
}

frame_count() { "$ORVANE" -l "$1" | awk 'NR == 2 { print $2 }'; }

# Little-endian integers read from a file: le32 FILE OFFSET.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# The frames of a file holding one container, one "OFFSET LENGTH" line each
# (frame header and stored form together).
frame_spans() {
    local file=$1 at=12 raw stored
    while :; do
        raw=$(le32 "$file" $at)
        [ "$raw" -eq 0 ] && break
        stored=$(($(le32 "$file" $((at + 4))) & 0x7fffffff))
        echo "$at $((16 + stored))"
        at=$((at + 16 + stored))
    done
}
# rebuild FILE OUT N...: FILE's header, its frames N... (from 1) in that order, its end mark.
rebuild() {
    local file=$1 out=$2 n
    shift 2
    mapfile -t spans < <(frame_spans "$file")
    local last=${spans[${#spans[@]} - 1]}
    local end=$((${last% *} + ${last#* }))
    {
        head -c 12 "$file"
        for n in "$@"; do
            local span=${spans[$((n - 1))]}
            tail -c +$((${span% *} + 1)) "$file" | head -c "${span#* }"
        done
        tail -c +$((end + 1)) "$file"
    } > "$out"
}

# Bytes patched into a file in place: patch FILE OFFSET HEXBYTES...
patch() {
    local file=$1 offset=$2
    shift 2
    local bytes=""
    for b in "$@"; do bytes="$bytes\\x$b"; done
    printf "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
byte_at() { od -An -tx1 -j "$2" -N1 "$1" | tr -d ' '; }
flip() { patch "$1" "$2" "$(printf '%02x' $((0x$(byte_at "$1" "$2") ^ 0xff)))"; }

case "$CASE" in
roundtrip)
    # Every codec the library provides, on every input, in one frame and in many.
    make_inputs
    codecs=$(available_codecs)
    [ -n "$codecs" ] || fail "no codec available"
    for codec in $codecs; do
        for input in empty one text random runs ints exact; do
            for frames in 1M 4K; do
                out=$input.$codec.$frames.orv
                if ! "$ORVANE" -q -m "$codec" --frame-size "$frames" -o "$out" "$input"; then
                    fail "compress $input with $codec ($frames frames)"
                    continue
                fi
                "$ORVANE" -q -t "$out" || fail "test $out"
                "$ORVANE" -q -d -o "$input.back" "$out" || fail "decompress $out"
                cmp -s "$input" "$input.back" || fail "round trip $input with $codec ($frames frames)"
                rm -f "$input.back"
                size=$(stat -c %s "$input")
                if [ "$frames" = 4K ]; then want=$(((size + 4095) / 4096)); else want=$(((size + 1048575) / 1048576)); fi
                [ "$(frame_count "$out")" = "$want" ] || fail "$out: $(frame_count "$out") frames, wanted $want"
                "$ORVANE" -l "$out" | awk 'NR == 2 { print $1 }' | grep -qx "$codec" || fail "$out: -l codec"
            done
        done
    done
    # A codec by number is the same codec.
    "$ORVANE" -q -m 0 -c text > by-number.orv && "$ORVANE" -q -m rle -c text > by-name.orv
    cmp -s by-number.orv by-name.orv || fail "-m 0 and -m rle differ"
    no_temporaries
    ;;

golden)
    # A committed container of version 2, byte for byte: the format cannot change unnoticed.
    cp "$DATA/golden.txt" golden.txt
    "$ORVANE" -q -m rle --frame-size 1K -c golden.txt > golden.orv || fail "compress golden"
    cmp golden.orv "$DATA/golden.txt.rle-1k.v2.orv" || fail "container bytes changed"
    "$ORVANE" -q -dc "$DATA/golden.txt.rle-1k.v2.orv" | cmp -s - golden.txt || fail "golden does not decode"
    # -m lz alone is the version-2 container it always was, whatever the default.
    "$ORVANE" -q -m lz --frame-size 1K -c golden.txt | cmp -s - "$DATA/golden.txt.lz-1k.v2.orv" ||
        fail "-m lz container bytes changed"
    "$ORVANE" -q -dc "$DATA/golden.txt.lz-1k.v2.orv" | cmp -s - golden.txt || fail "lz golden does not decode"
    # Version 1, as earlier tools wrote it, still reads and tests.
    "$ORVANE" -q -dc "$DATA/golden.txt.rle-1k.orv" | cmp -s - golden.txt || fail "version-1 golden does not decode"
    "$ORVANE" -q -t "$DATA/golden.txt.rle-1k.orv" || fail "version-1 golden does not test"
    "$ORVANE" -l -v "$DATA/golden.txt.rle-1k.orv" | grep -q 'version 1)' || fail "-l -v does not show version 1"
    # Both have the same frames, stored alike: only the check values and the end mark differ.
    cmp -s <(head -c 24 "$DATA/golden.txt.rle-1k.orv" | tail -c +6) <(head -c 24 golden.orv | tail -c +6) ||
        fail "the first frame header differs between versions 1 and 2"
    # The empty file: header and end mark only; the digest of no frames is XXH3-64 of nothing.
    : > empty
    "$ORVANE" -q -m rle -c empty | od -An -tx1 | tr -d ' \n' > empty.hex
    [ "$(cat empty.hex)" = "894f5256020000000000100000000000000000000000000000000000c294d3380580062d" ] ||
        fail "empty container is $(cat empty.hex)"
    # A plain frame (bit 31 of the stored length): the content as it is, under the same checksum.
    printf 'aaaaaaaab' > nine
    "$ORVANE" -q -m rle -c nine > nine.orv
    { head -c 12 nine.orv; printf '\x09\x00\x00\x00\x09\x00\x00\x80'; tail -c +21 nine.orv | head -c 8; cat nine;
      tail -c 24 nine.orv; } > plain.orv
    "$ORVANE" -q -dc plain.orv | cmp -s - nine || fail "plain frame does not decode"
    cp plain.orv plain-bad.orv && patch plain-bad.orv 30 62
    expect_failure "^orvane: plain-bad.orv: frame 1 \(offset 12\): checksum mismatch" "$ORVANE" -q -t plain-bad.orv
    cp plain.orv plain-long.orv && patch plain-long.orv 16 0a
    expect_failure "^orvane: plain-long.orv: frame 1 \(offset 12\): plain frame of 10 stored bytes for 9" \
        "$ORVANE" -q -t plain-long.orv
    ;;

pipes)
    make_inputs
    "$ORVANE" -q -m rle < text > text.orv || fail "stdin to stdout"
    "$ORVANE" -q -d < text.orv | cmp -s - text || fail "decompress stdin to stdout"
    cat text | "$ORVANE" -q -m rle - | "$ORVANE" -q -dc - | cmp -s - text || fail "pipeline with -"
    "$ORVANE" -q -m rle -c text | cmp -s - text.orv || fail "-c differs from stdin compression"
    "$ORVANE" -q -m rle -o - text | cmp -s - text.orv || fail "-o - differs"
    [ -e text ] || fail "-c removed the input"
    "$ORVANE" -q -dc text.orv > /dev/null && [ -e text.orv ] || fail "-dc removed the input"
    # From stdin into a file.
    "$ORVANE" -q -m rle -o from-stdin.orv < runs && "$ORVANE" -q -dc from-stdin.orv | cmp -s - runs ||
        fail "stdin to -o file"
    # Pipes given by name are streams: process substitution, /dev/stdin, a FIFO.
    "$ORVANE" -q -m rle -c <(cat text) | cmp -s - text.orv || fail "process substitution"
    "$ORVANE" -q -dc <(cat text.orv) | cmp -s - text || fail "process substitution, decompressing"
    cat text | "$ORVANE" -q -m rle -c /dev/stdin | cmp -s - text.orv || fail "/dev/stdin"
    mkfifo fifo && { cat text > fifo & } && "$ORVANE" -q -m rle -c fifo | cmp -s - text.orv || fail "a FIFO"
    wait
    "$ORVANE" -q -m rle -c /dev/null | "$ORVANE" -q -dc | cmp -s - /dev/null || fail "/dev/null"
    expect_failure "fd/[0-9]*: not a regular file, so no output name follows from it" "$ORVANE" -q <(cat text)
    # Concatenated containers decode to the concatenated content, like gzip members.
    { "$ORVANE" -q -m rle -c one; "$ORVANE" -q -m rle --frame-size 4K -c runs; } > joined.orv
    cat one runs > joined
    "$ORVANE" -q -dc joined.orv | cmp -s - joined || fail "concatenated containers"
    "$ORVANE" -q -t joined.orv || fail "test concatenated containers"
    # A standard descriptor the caller closed is not the number of the next
    # file opened: -v's message for a closed standard error does not land in
    # the output, and a closed standard input or output still fails as closed.
    "$ORVANE" -q -m huffman-block --raw -c text > text.hb
    "$ORVANE" -v -d -m auto --raw -o closed-stderr < text.hb 2>&- || fail "-m auto -v with standard error closed"
    cmp -s closed-stderr text || fail "with standard error closed the output begins: $(head -c 60 closed-stderr)"
    "$ORVANE" -v -m rle -o closed-stderr.orv < text 2>&- && "$ORVANE" -q -dc closed-stderr.orv | cmp -s - text ||
        fail "compression with standard error closed"
    "$ORVANE" -q -m rle -c text >&- 2> closed-stdout.err
    [ $? -eq 1 ] && grep -q "^orvane: (stdout): write failed" closed-stdout.err ||
        fail "with standard output closed: $(cat closed-stdout.err)"
    expect_failure "^orvane: \(stdin\): read failed" "$ORVANE" -q -m rle -o closed-stdin.orv <&-
    [ ! -e closed-stdin.orv ] || fail "a closed standard input gave an output"
    no_temporaries
    ;;

threads)
    # Any thread count gives the same bytes, and decodes with any other.
    seq 1 300000 > big
    "$ORVANE" -q -m rle --frame-size 16K -T 1 -c big > t1.orv || fail "-T 1"
    "$ORVANE" -q -m rle --frame-size 16K -T 8 -c big > t8.orv || fail "-T 8"
    "$ORVANE" -q -m rle --frame-size 16K -c big > tall.orv || fail "default threads"
    cmp -s t1.orv t8.orv || fail "-T 1 and -T 8 differ"
    cmp -s t1.orv tall.orv || fail "-T 1 and all cores differ"
    [ "$(frame_count t8.orv)" -gt 50 ] || fail "expected many frames"
    "$ORVANE" -q -d -T 8 -c t1.orv | cmp -s - big || fail "decompress -T 8"
    "$ORVANE" -q -d -T 1 -c t8.orv | cmp -s - big || fail "decompress -T 1"
    # Damage deep in a many-frame file is reported at its frame under any thread count.
    cp t8.orv damaged.orv
    size=$(stat -c %s damaged.orv)
    flip damaged.orv $((size - 100))
    for n in 1 3 8; do
        expect_failure "^orvane: damaged.orv: frame [0-9]+ \(offset [0-9]+\): " "$ORVANE" -q -T $n -t damaged.orv
        cp stderr.txt "err.$n"
    done
    cmp -s err.1 err.3 && cmp -s err.1 err.8 || fail "thread counts report different frames"
    ;;

damage)
    # Each kind of damage: one line naming file (and frame), exit 1, no output file.
    seq 1 3000 > data
    "$ORVANE" -q -m rle --frame-size 4K data || fail "compress"
    size=$(stat -c %s data.orv)
    rm data
    check() { # check PATTERN FILE: -d, -t and -l of FILE fail with PATTERN
        local pattern=$1 file=$2
        expect_failure "^orvane: $file: $pattern" "$ORVANE" -q -d "$file"
        [ ! -e "${file%.orv}" ] || fail "output left for $file"
        expect_failure "^orvane: $file: $pattern" "$ORVANE" -q -t "$file"
        expect_failure "^orvane: $file: $pattern" "$ORVANE" -q -dc "$file"
    }
    cp data.orv magic.orv && patch magic.orv 0 47 5a
    check "not an orvane file \(bad magic\)" magic.orv
    cp data.orv codec.orv && patch codec.orv 5 09
    check "unknown codec id 9" codec.orv
    cp data.orv version.orv && patch version.orv 4 04
    check "unsupported container version 4" version.orv
    cp data.orv version0.orv && patch version0.orv 4 00
    check "unsupported container version 0" version0.orv
    cp data.orv framesize.orv && patch framesize.orv 8 00 00 00 40
    check "invalid frame size" framesize.orv
    # The first frame starts at 12: raw length, stored length, checksum, stored form.
    cp data.orv checksum.orv && flip checksum.orv 20
    check "frame 1 \(offset 12\): checksum mismatch" checksum.orv
    cp data.orv content.orv && flip content.orv 40
    check "frame 1 \(offset 12\): (checksum mismatch|stored form)" content.orv
    cp data.orv rawlength.orv && patch rawlength.orv 12 01 10 00 00
    check "frame 1 \(offset 12\): frame length 4097 exceeds the frame size 4096" rawlength.orv
    cp data.orv storedlength.orv && patch storedlength.orv 16 ff ff ff 7f
    check "frame 1 \(offset 12\): stored length 2147483647 is out of bounds" storedlength.orv
    # Cut inside a frame, exactly before the end mark, and with bytes after it.
    head -c $((size - 40)) data.orv > cut.orv
    check "frame [0-9]+ \(offset [0-9]+\): truncated frame" cut.orv
    head -c $((size - 24)) data.orv > noend.orv
    check "truncated: the end mark is missing after frame [0-9]+" noend.orv
    head -c $((size - 4)) data.orv > endcut.orv
    check "truncated end mark \(offset $((size - 24))\)" endcut.orv
    head -c 7 data.orv > header.orv
    check "truncated file header" header.orv
    cp data.orv trailing.orv && printf 'junk' >> trailing.orv
    check "trailing data after the end mark" trailing.orv
    cp data.orv count.orv && patch count.orv $((size - 20)) 09
    check "end mark \(offset [0-9]+\) counts 9 frames" count.orv
    cp data.orv total.orv && patch total.orv $((size - 16)) 00
    check "end mark \(offset [0-9]+\) records [0-9]+ bytes, the frames hold" total.orv
    cp data.orv digest.orv && flip digest.orv $((size - 1))
    check "end mark \(offset $((size - 24))\): the digest does not match" digest.orv
    : > empty.orv
    check "empty file" empty.orv
    # A hostile RLE frame that claims 1 KiB but would expand to 64 KiB is
    # refused before the codec reserves anything for it.
    { printf '\x89ORV\x01\x00\x00\x00\x00\x04\x00\x00'; printf '\x00\x04\x00\x00\x09\x00\x00\x00';
      printf '\x00\x00\x00\x00\x00\x00\x00\x00'; printf '\x00\x00\xff\xff\x41\x00\xff\xff\x41';
      printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00'; } > bomb.orv
    check "frame 1 \(offset 12\): stored form is corrupt" bomb.orv
    # An error in one file does not stop the next; the status still says so.
    "$ORVANE" -q -m rle -c . > /dev/null 2>&1 && fail "a directory is not a file"
    seq 1 10 > good && "$ORVANE" -q -m rle good && rm good
    "$ORVANE" -q -d magic.orv good.orv 2> stderr.txt
    [ $? -eq 1 ] || fail "mixed good and bad inputs should exit 1"
    [ -e good ] || fail "the good file after a bad one was not decompressed"
    no_temporaries
    ;;

order)
    # Version 2 ties each frame to its place: frames moved, repeated, left out
    # or cut short fail with one line naming the frame, exit 1, and no output file.
    seq 1 3000 > data
    "$ORVANE" -q -m rle --frame-size 4K data || fail "compress"
    [ "$(frame_count data.orv)" = 4 ] || fail "wanted 4 frames, got $(frame_count data.orv)"
    mapfile -t spans < <(frame_spans data.orv)
    at() { echo "${spans[$(($1 - 1))]% *}"; } # the offset of frame N in data.orv
    # check PATTERN FILE [list]: -d, -t and -dc fail with PATTERN, and -l too when the headers show it.
    check() {
        local pattern=$1 file=$2 modes="-d -t -dc"
        [ "${3:-}" = list ] && modes="$modes -l"
        for mode in $modes; do
            expect_failure "^orvane: $file: $pattern" "$ORVANE" -q $mode "$file"
            [ ! -e "${file%.orv}" ] || fail "output left for $file"
        done
        no_temporaries
    }
    rebuild data.orv same.orv 1 2 3 4
    cmp -s same.orv data.orv || fail "rebuild does not give the file back"
    rebuild data.orv swapped.orv 1 3 2 4
    check "frame 2 \(offset $(at 2)\): checksum mismatch: this is frame 3's content" swapped.orv
    rebuild data.orv repeated.orv 1 2 2 3
    check "frame 3 \(offset $(at 3)\): checksum mismatch: this is frame 2's content" repeated.orv
    rebuild data.orv dropped.orv 1 3 4
    check "frame 2 \(offset $(at 2)\): checksum mismatch: this is frame 3's content" dropped.orv
    rebuild data.orv lastgone.orv 1 2 3
    check "end mark \(offset [0-9]+\) counts 4 frames, the container holds 3" lastgone.orv list
    # A short frame before the last: the start of the file plus a short piece,
    # then the third frame of the full file and its end mark. Standard output
    # gets the frames before the short one, and nothing of it.
    head -c $((4096 + 100)) data > part && "$ORVANE" -q -m rle --frame-size 4K part && rm part
    mapfile -t part_spans < <(frame_spans part.orv)
    { head -c $((12 + ${part_spans[0]#* } + ${part_spans[1]#* })) part.orv
      tail -c +$(($(at 3) + 1)) data.orv; } > short.orv
    check "frame 2 \(offset $(at 2)\): holds 100 bytes, fewer than the frame size 4096, but is not the container's last frame" \
        short.orv list
    "$ORVANE" -q -dc short.orv | cmp -s - <(head -c 4096 data) || fail "-dc of short.orv wrote past frame 1"
    # A frame from another container at the same place, and the same length:
    # each frame checks, the digest in the end mark does not.
    sed 's/^/x/' data | head -c 20000 > other && "$ORVANE" -q -m rle --frame-size 4K other && rm other
    mapfile -t other_spans < <(frame_spans other.orv)
    { head -c "$(at 2)" data.orv; tail -c +$((${other_spans[1]% *} + 1)) other.orv | head -c "${other_spans[1]#* }"
      tail -c +$(($(at 3) + 1)) data.orv; } > foreign.orv
    check "end mark \(offset [0-9]+\): the digest does not match the container's frames" foreign.orv list
    # Version 1 has no place in its check values, so a swap of full frames
    # passes there; the frame-size rule still finds a short frame moved forward.
    cp "$DATA/golden.txt.rle-1k.orv" v1.orv
    rebuild v1.orv v1-swapped.orv 2 1
    check "frame 1 \(offset 12\): holds 757 bytes, fewer than the frame size 1024, but is not the container's last frame" \
        v1-swapped.orv list
    # Concatenated containers count their frames' places each from the start.
    cat data.orv data.orv > twice.orv
    "$ORVANE" -q -dc twice.orv | cmp -s - <(cat data data) || fail "two whole containers one after the other"
    ;;

memory)
    # Memory in flight follows --memory, not the file's frame size times the
    # thread count. The file: 40 frames, each a few KiB that decode to 64 MiB,
    # made from the tool's own one-frame container with its header marked
    # version 1, whose check values do not depend on the frame's place.
    head -c 64M /dev/zero | "$ORVANE" -q -m rle --frame-size 64M -c > one.orv || fail "compress 64 MiB of zeros"
    frame=$(($(stat -c %s one.orv) - 12 - 24))
    { printf '\x89ORV\x01'; head -c 12 one.orv | tail -c +6
      for i in $(seq 40); do tail -c +13 one.orv | head -c $frame; done
      printf '\x00\x00\x00\x00\x28\x00\x00\x00\x00\x00\x00\xa0\x00\x00\x00\x00'; } > wide.orv
    [ "$(stat -c %s wide.orv)" -lt 400000 ] || fail "wide.orv is not small"
    "$ORVANE" -l wide.orv | awk 'NR == 2 { print $2, $7, $8 }' | grep -qx '40 2.5 GiB' || fail "wide.orv: $("$ORVANE" -l wide.orv)"
    # peak_kib COMMAND...: runs COMMAND with standard output counted into out.count, and
    # prints its peak resident memory in KiB (the child's ru_maxrss), or -1 when it fails
    # (when its exit status is other than $peak_status, 0 unless set).
    peak_kib() {
        local want=${peak_status:-0}
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f %M -o rss.txt "$@" | wc -c > out.count
            if [ "${PIPESTATUS[0]}" -eq "$want" ]; then tail -n 1 rss.txt; else echo -1; fi
        else
            python3 -c 'import resource, subprocess, sys
with open("out.count", "w") as count:
    wc = subprocess.Popen(["wc", "-c"], stdin=subprocess.PIPE, stdout=count)
    status = subprocess.call(sys.argv[2:], stdout=wc.stdin)
    wc.stdin.close(); wc.wait()
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if status == int(sys.argv[1]) else -1)' "$want" "$@"
        fi
    }
    # A sanitizer's shadow memory and quarantine are no part of the budget, and
    # the gigabytes these runs decode take minutes through one on two cores:
    # the sanitizer builds leave them to the plain build.
    if grep -qa -E '__(a|t)san_init' "$ORVANE"; then
        bounds=no
    else
        bounds=yes
    fi
    if [ $bounds = no ]; then
        echo "memory: skipped the peak-memory runs: this orvane is built with a sanitizer" >&2
    elif ! [ -x /usr/bin/time ] && ! command -v python3 > /dev/null; then
        echo "memory: skipped the peak-memory checks: neither /usr/bin/time nor python3 is here" >&2
    else
        # The bound: the budget plus 64 MiB for the program, its libraries and the slots' bookkeeping.
        for run in "256M -t" "256M -dc" "135M -t"; do
            set -- $run
            budget_mib=${1%M}
            rss=$(peak_kib "$ORVANE" -q -T 64 --memory "$1" "$2" wide.orv)
            [ "$rss" -gt 0 ] || fail "--memory $1 $2: failed"
            [ "$rss" -lt $(((budget_mib + 64) * 1024)) ] ||
                fail "--memory $1 $2: peak RSS $rss KiB, above ${budget_mib}M + 64M"
            # A run that held less than one frame's content measured nothing.
            [ "$rss" -gt $((64 * 1024)) ] || fail "--memory $1 $2: peak RSS $rss KiB is below one frame's 64 MiB"
            if [ "$2" = -dc ]; then
                [ "$(cat out.count)" = $((40 << 26)) ] || fail "--memory $1 $2: $(cat out.count) bytes out"
            fi
        done
        # The default budget: a quarter of the machine's memory, 256 MiB to 1 GiB.
        total_kib=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
        default_kib=$((total_kib / 4))
        [ $default_kib -lt $((256 * 1024)) ] && default_kib=$((256 * 1024))
        [ $default_kib -gt $((1024 * 1024)) ] && default_kib=$((1024 * 1024))
        rss=$(peak_kib "$ORVANE" -q -T 64 -t wide.orv)
        [ "$rss" -gt 0 ] || fail "default budget: failed"
        [ "$rss" -lt $((default_kib + 64 * 1024)) ] ||
            fail "default budget: peak RSS $rss KiB, above $default_kib KiB + 64 MiB"
        # What the process holds stays within the budget plus the stated overhead
        # (16 MiB and 256 KiB per worker thread) when frame sizes change from
        # container to container: containers of 16 MiB frames, stored by RLE
        # then LZ77 in a few KiB but holding 16 MiB between the two codecs,
        # alternate with containers of 1 KiB frames.
        head -c 1024 /dev/urandom > block
        for i in $(seq 14); do cat block block > block2 && mv block2 block; done
        for i in $(seq 8); do cat block; done | "$ORVANE" -q -m rle+lz --frame-size 16M -c > large.orv
        head -c 16K /dev/zero | "$ORVANE" -q -m rle+lz --frame-size 1K -c > small.orv
        for i in $(seq 8); do cat large.orv small.orv; done > alternating.orv
        [ "$(stat -c %s alternating.orv)" -lt 300000 ] || fail "alternating.orv is not small"
        for action in -t -dc; do
            rss=$(peak_kib "$ORVANE" -q -T 64 --memory 256M $action alternating.orv)
            [ "$rss" -gt 0 ] || fail "alternating frame sizes $action: failed"
            [ "$rss" -lt $(((256 + 16 + 16) * 1024)) ] ||
                fail "alternating frame sizes $action: peak RSS $rss KiB, above 256M + 16M + 64 x 256K"
        done
        [ "$(cat out.count)" = $((8 * ((128 << 20) + 16384))) ] || fail "alternating frame sizes: $(cat out.count) bytes out"
        # Compressing, the codecs' working memory goes back too: at the densest
        # level a frame's parse tables are many times the frame.
        head -c 16M block > dense
        rss=$(peak_kib "$ORVANE" -q -9 -T 64 --memory 64M -c dense)
        [ "$rss" -gt 0 ] || fail "-9 -T 64 --memory 64M failed"
        [ "$rss" -lt $(((64 + 16 + 16) * 1024)) ] ||
            fail "-9 -T 64 --memory 64M: peak RSS $rss KiB, above 64M + 16M + 64 x 256K"
        rm -f block large.orv small.orv alternating.orv dense
        # Compression at the largest frame size fits the smallest default budget.
        head -c 64M /dev/zero | tr '\0' 'a' > a64
        rss=$(peak_kib "$ORVANE" -q -T 64 --memory 256M -m rle --frame-size 64M -c a64)
        [ "$rss" -gt 0 ] || fail "compression at --memory 256M failed"
        [ "$rss" -lt $((320 * 1024)) ] || fail "compression: peak RSS $rss KiB, above 256M + 64M"
        [ "$(cat out.count)" -lt 20000 ] || fail "64 MiB of one byte compressed to $(cat out.count) bytes"
        rm -f a64
        # --raw holds its whole input, and reading stops as soon as the input
        # passes the budget: 320 MiB against --memory 64M, through a pipe or
        # in a (sparse) file, stored or restored, is refused within the
        # budget plus the same 64 MiB.
        truncate -s 320M sparse
        for run in "-m lz --raw -c" "-d -m lz --raw -c"; do
            for from in pipe file; do
                if [ $from = pipe ]; then
                    rss=$(head -c 320M /dev/zero | peak_status=1 peak_kib "$ORVANE" -q --memory 64M $run 2> raw.err)
                else
                    rss=$(peak_status=1 peak_kib "$ORVANE" -q --memory 64M $run sparse 2> raw.err)
                fi
                [ "$rss" -gt 0 ] || fail "$run, 320 MiB from a $from at --memory 64M: not refused"
                grep -q "too large for one stored form within the memory budget (--memory)$" raw.err ||
                    fail "$run, 320 MiB from a $from: $(cat raw.err)"
                [ "$rss" -lt $(((64 + 64) * 1024)) ] ||
                    fail "$run, 320 MiB from a $from at --memory 64M: peak RSS $rss KiB, above 64M + 64M"
            done
        done
        rm -f sparse
    fi
    # What --raw reads counts against the budget with what is made of it: at
    # --memory 64M, 20 MiB is stored, 40 MiB (and the bound of its stored
    # form) is not; a stored form of 40 MiB of content (made at the fastest
    # level: any lz stored form will do) is restored.
    head -c 20M /dev/zero | "$ORVANE" -q -m lz --raw --memory 64M -c > raw20.lz || fail "--raw, 20 MiB at --memory 64M"
    head -c 40M /dev/zero > zeros40
    expect_failure "^orvane: zeros40: too large for one lz stored form within the memory budget$" \
        "$ORVANE" -q -m lz --raw --memory 64M -c zeros40
    "$ORVANE" -q -m lz -1 --raw -c zeros40 > raw40.lz && "$ORVANE" -q -d -m lz --raw --memory 64M -c raw40.lz |
        cmp -s - zeros40 || fail "--raw -d, 40 MiB of content at --memory 64M"
    rm -f zeros40 raw20.lz raw40.lz
    # A budget that cannot hold one frame is refused up front, with what it would take.
    expect_failure "^orvane: wide.orv: frame size 67108864: a frame needs [0-9.]+ MiB of memory, more than the budget of 100 MiB \(see --memory\)$" \
        "$ORVANE" -q --memory 100M -t wide.orv
    expect_failure "^orvane: one.orv: frame size 67108864: a frame needs" "$ORVANE" -q --memory 100M -d -o back one.orv
    [ ! -e back ] || fail "a refused budget left an output file"
    printf 'hello' > h
    expect_failure "^orvane: h: a frame of 64 MiB needs [0-9.]+ MiB of memory, more than the budget of 128 MiB .*--frame-size" \
        "$ORVANE" -q --memory 128M -m rle --frame-size 64M h
    [ ! -e h.orv ] || fail "a refused budget left h.orv"
    for bad in 0 1K 1023K 12Q -5 M; do
        expect_failure "invalid memory budget '$bad'" "$ORVANE" -q --memory "$bad" -t one.orv
    done
    "$ORVANE" -q --memory 1G -t one.orv || fail "--memory 1G"
    "$ORVANE" -q --memory 2g -t one.orv || fail "--memory 2g"
    "$ORVANE" --help | grep -q -- '--memory' || fail "--help does not show --memory"
    # A tight budget still gives the same bytes, with any thread count.
    seq 1 200000 > many
    "$ORVANE" -q -m lz --frame-size 4K -T 1 -c many > loose.orv || fail "compress"
    for n in 1 8; do
        "$ORVANE" -q -m lz --frame-size 4K --memory 1M -T $n -c many | cmp -s - loose.orv || fail "tight compression -T $n"
        "$ORVANE" -q --memory 1M -T $n -dc loose.orv | cmp -s - many || fail "tight decompression -T $n"
    done
    no_temporaries
    ;;

containers)
    # Concatenated containers share one set of worker threads: 20,000 empty
    # containers take about as long with 16 threads as with one. The bound:
    # the best of three runs with -T 16 within 3 times the best with -T 1,
    # plus 50 ms for the start of 16 threads and the noise of a short run,
    # and every run under 5 seconds.
    # Half of them of version 1 (28 bytes), half of version 2 (36 bytes).
    empty_v1='\x89ORV\x01\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    empty_v2='\x89ORV\x02\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xc2\x94\xd3\x38\x05\x80\x06\x2d'
    printf "$empty_v1$empty_v2%.0s" $(seq 10000) > empties.orv
    [ "$(stat -c %s empties.orv)" = $((10000 * (28 + 36))) ] || fail "empties.orv has $(stat -c %s empties.orv) bytes"
    best_ms() { # best_ms COMMAND...: the shortest of three runs, in ms; -1 when a run fails
        local best=-1 run start took
        for run in 1 2 3; do
            start=$(date +%s%N)
            "$@" || { echo -1; return; }
            took=$((($(date +%s%N) - start) / 1000000))
            [ $best -lt 0 ] || [ $took -lt $best ] && best=$took
        done
        echo $best
    }
    one=$(best_ms "$ORVANE" -q -T 1 -t empties.orv)
    sixteen=$(best_ms "$ORVANE" -q -T 16 -t empties.orv)
    [ "$one" -ge 0 ] && [ "$sixteen" -ge 0 ] || fail "testing empty containers failed"
    [ "$one" -lt 5000 ] && [ "$sixteen" -lt 5000 ] || fail "20,000 empty containers: $one ms with -T 1, $sixteen ms with -T 16"
    [ "$sixteen" -le $((3 * one + 50)) ] || fail "-T 16 took $sixteen ms, -T 1 $one ms: more than 3 x + 50 ms"
    "$ORVANE" -q -T 16 -dc empties.orv | cmp -s - /dev/null || fail "empty containers decode to something"
    "$ORVANE" -l -v empties.orv | grep -q '(bytes; 20000 containers, the last of version 2)' || fail "-l -v of empties"
    # -l names every codec of concatenated containers and totals several files;
    # -v totals several files too.
    seq 1 3000 > s1 && seq 1 9000 > s2
    { "$ORVANE" -q -m rle -c s1; "$ORVANE" -q -m huffman -c s2; } > codecs.orv
    "$ORVANE" -q -m lz s1 s2
    "$ORVANE" -l codecs.orv s1.orv s2.orv > list.txt || fail "-l of three files"
    grep -q '^rle,huffman .* codecs.orv$' list.txt || fail "-l of mixed containers: $(cat list.txt)"
    grep -q '^rle,huffman,lz  *4 .* (3 files)$' list.txt || fail "-l totals row: $(cat list.txt)"
    # Each container's own chain, not a merge of the codecs: a chain then
    # one codec, and one codec then a chain of the same codecs; and every
    # column aligned (each cell ends where its heading does, the file names
    # start together) however wide the chains, -v rows too.
    "$ORVANE" -q -m rle+huffman -c s1 > chain-then-one.orv && "$ORVANE" -q -m huffman -c s2 >> chain-then-one.orv
    "$ORVANE" -q -m huffman -c s1 > one-then-chain.orv && "$ORVANE" -q -m huffman+rle -c s2 >> one-then-chain.orv
    "$ORVANE" -q -m rice+rle+huffman-block+shannon-fano -c s1 > long.orv
    # FILES... | the Codec cell of the first row
    while IFS='|' read -r files want; do
        # shellcheck disable=SC2086
        for verbose in "" -v; do
            "$ORVANE" -l $verbose $files > list.txt || fail "-l $verbose $files"
            [ "$(awk 'NR == 2 { print $1 }' list.txt)" = "$want" ] || fail "-l $files: $(cat list.txt)"
            # After the end of each number's heading a space in every row, and
            # every file name (or -v note) where the File heading starts.
            awk 'NR == 1 { file = index($0, "File")
                           n = split("Frames|Frame size|Compressed|Uncompressed|Ratio", heading, "|")
                           for (i = 1; i <= n; i++) end[i] = index($0, heading[i]) + length(heading[i])
                           next }
                 { for (i = 1; i <= n; i++) if (substr($0, end[i], 1) != " ") bad = bad " " NR
                   if (substr($0, file - 2, 3) !~ /^  [^ ]$/) bad = bad " " NR }
                 END { if (bad != "") { print bad; exit 1 } }' list.txt > align.txt ||
                fail "-l $verbose $files: columns not aligned (rows$(cat align.txt)): $(cat list.txt)"
        done
    done <<'TABLE'
chain-then-one.orv|rle+huffman,huffman
one-then-chain.orv|huffman,huffman+rle
long.orv s1.orv|rice+rle+huffman-block+shannon-fano
s1.orv long.orv chain-then-one.orv|lz
TABLE
    rm s1.orv s2.orv
    "$ORVANE" -v s1 s2 2> verbose.txt && grep -q "^2 files: $(cat s1 s2 | wc -c) => [0-9]* bytes$" verbose.txt ||
        fail "-v totals: $(cat verbose.txt)"
    # Many containers with frames between empty ones, under many threads and several files.
    seq 1 5000 > s && "$ORVANE" -q -m rle --frame-size 1K -o s.orv s
    { for i in $(seq 50); do cat s.orv; printf "$empty_v2"; done; } > mixed.orv
    for i in $(seq 50); do cat s; done > mixed.want
    "$ORVANE" -q -T 16 -dc mixed.orv | cmp -s - mixed.want || fail "mixed containers"
    cp mixed.orv mixed2.orv
    "$ORVANE" -q -T 16 -d mixed.orv mixed2.orv && cmp -s mixed mixed.want && cmp -s mixed2 mixed.want ||
        fail "two files through one set of threads"
    # Damage in a later container names its frame, counted over the whole file.
    cp mixed.orv late.orv && flip late.orv $(($(stat -c %s late.orv) - 100))
    expect_failure "^orvane: late.orv: frame [0-9]+ \(offset [0-9]+\): " "$ORVANE" -q -T 16 -t late.orv
    ;;

devices)
    # With -f, an output that exists and is not a regular file is written in
    # place, never replaced: a FIFO (with a reader), a character device, and
    # a symbolic link to one. Each reader gives up after 20 s, so that a
    # FIFO replaced under it fails the test rather than hanging it.
    seq 1 5000 > a
    "$ORVANE" -q -m rle -c a > a.orv.want
    mkfifo fifo
    expect_failure "^orvane: fifo: already exists; not overwritten \(use -f\)" "$ORVANE" -q -m rle -o fifo a
    timeout 20 cat fifo > got & reader=$!
    "$ORVANE" -q -f -m rle -o fifo a || fail "-f -o fifo"
    wait $reader
    [ -p fifo ] || fail "the FIFO was replaced"
    cmp -s got a.orv.want || fail "the FIFO's reader got other bytes"
    timeout 20 cat fifo > got & reader=$!
    "$ORVANE" -q -f -d -o fifo a.orv.want || fail "-f -d -o fifo"
    wait $reader
    [ -p fifo ] && cmp -s got a || fail "decompression into the FIFO"
    ln -s fifo link
    timeout 20 cat fifo > got & reader=$!
    "$ORVANE" -q -f -m rle -o link a || fail "-f -o link to a FIFO"
    wait $reader
    [ -L link ] && [ -p fifo ] && cmp -s got a.orv.want || fail "the link or the FIFO was replaced"
    # A damaged input into a FIFO: the failure is reported and the FIFO stays.
    cp a.orv.want bad.orv && flip bad.orv 30
    timeout 20 cat fifo > got & reader=$!
    expect_failure "^orvane: bad.orv: frame 1 \(offset 12\): " "$ORVANE" -q -f -d -o fifo bad.orv
    wait $reader
    [ -p fifo ] || fail "a failed run replaced the FIFO"
    # /dev/null takes an output without -f, both ways and from standard input;
    # a regular file there still needs -f.
    "$ORVANE" -q -m rle -o /dev/null a && "$ORVANE" -q -d -o /dev/null a.orv.want &&
        "$ORVANE" -q -m rle -o /dev/null < a || fail "-o /dev/null without -f"
    [ -c /dev/null ] || fail "/dev/null is no longer the device"
    cp a taken && expect_failure "^orvane: taken: already exists" "$ORVANE" -q -m rle -o taken a
    cmp -s taken a || fail "an existing regular file was written without -f"
    mkdir folder
    expect_failure "^orvane: folder: is a directory" "$ORVANE" -q -f -m rle -o folder a
    [ -d folder ] && [ -z "$(ls -A folder)" ] || fail "the folder was changed"
    # An output name the tool derives from its input's is another matter: what
    # is planted there (a symbolic link to a FIFO or to /dev/null outside the
    # tree, or a FIFO) is refused without -f and replaced by a regular file
    # with it, never written through. Each case: the input the tool is given,
    # the file put there for it, and the output name it derives.
    mkdir outside && mkfifo outside/fifo
    for case in "-m rle:x:x:a" "-d:x.orv:x.orv:a.orv.want" "-m rle -r:tree:tree/sub/x:a" \
        "-d -r:tree:tree/sub/x.orv:a.orv.want"; do
        IFS=: read -r flags given input source <<< "$case"
        if [ "${flags#-d}" != "$flags" ]; then target=${input%.orv} want=a; else target=$input.orv want=a.orv.want; fi
        for planted in fifo-link null-link fifo; do
            rm -rf tree x x.orv && mkdir -p tree/sub && cp "$source" "$input"
            case $planted in
            fifo-link) ln -s "$PWD/outside/fifo" "$target" ;;
            null-link) ln -s /dev/null "$target" ;;
            fifo) ln outside/fifo "$target" ;; # the same FIFO, by a name that is not replaced
            esac
            what="$flags $given with $target a $planted"
            # A reader, so that a run that wrongly opens the FIFO does not hang.
            timeout 20 cat outside/fifo > got & reader=$!
            expect_failure "^orvane: $target: already exists; not overwritten \(use -f\)" \
                "$ORVANE" -q $flags "$given"
            "$ORVANE" -q -f $flags "$given" || fail "-f $what"
            kill $reader 2> /dev/null
            wait $reader 2> /dev/null
            [ -f "$target" ] && [ ! -L "$target" ] && cmp -s "$target" "$want" ||
                fail "-f $what: $(ls -l "$target") was not replaced by the output"
            [ ! -s got ] || fail "-f $what: the output went through to the FIFO outside"
            [ -p outside/fifo ] || fail "-f $what: the FIFO outside was changed"
        done
    done
    rm -rf tree x x.orv
    if [ "$(id -u)" != 0 ]; then
        echo "devices: skipped the device-node checks: they need root for mknod" >&2
    elif ! mknod null c 1 3 2> /dev/null; then
        echo "devices: skipped the device-node checks: mknod is not allowed here" >&2
    else
        "$ORVANE" -q -f -m rle -o null a || fail "-f -o onto a device"
        [ -c null ] || fail "the device node was replaced"
        "$ORVANE" -q -f -d -o null a.orv.want || fail "-f -d -o onto a device"
        [ -c null ] || fail "the device node was replaced on decompression"
        expect_failure "^orvane: null: already exists; not overwritten \(use -f\)" "$ORVANE" -q -m rle -o null a
        [ -c null ] || fail "the device node was replaced without -f"
        rm -f null
    fi
    no_temporaries
    ;;

safety)
    seq 1 5000 > a
    cp a a.keep
    "$ORVANE" -q -m rle a || fail "compress"
    [ -e a ] || fail "input removed without --rm"
    cp a.orv a.orv.keep
    # Never overwrite without -f; the existing file stays as it was.
    printf 'other' > b && "$ORVANE" -q -m rle b
    cp b.orv a.orv
    expect_failure "^orvane: a.orv: already exists; not overwritten \(use -f\)" "$ORVANE" -q -m rle a
    cmp -s a.orv b.orv || fail "existing output was changed"
    "$ORVANE" -q -m rle -f a && cmp -s a.orv a.orv.keep || fail "-f did not overwrite"
    expect_failure "^orvane: a: already exists" "$ORVANE" -q -d a.orv
    cmp -s a a.keep || fail "existing decompression target was changed"
    "$ORVANE" -q -d -f a.orv && cmp -s a a.keep || fail "-d -f"
    # --rm removes the input only once the output is complete.
    "$ORVANE" -q -m rle -f --rm a && [ ! -e a ] && [ -e a.orv ] || fail "--rm after compression"
    "$ORVANE" -q -d --rm a.orv && [ -e a ] && [ ! -e a.orv ] || fail "--rm after decompression"
    cp a.orv.keep bad.orv && patch bad.orv 20 00 00
    expect_failure "checksum mismatch" "$ORVANE" -q -d --rm bad.orv
    [ -e bad.orv ] && [ ! -e bad ] || fail "failed --rm removed the input or left output"
    # Nor while another process appends to it: a writer adds numbered lines to
    # a log every few ms until orvane -9 --rm is done with it. Either orvane
    # saw the change (exit 1 naming it, the log kept with every line, the
    # archive a prefix of it), or no line landed while it ran and the archive
    # holds the log as it was removed (lines after that start a new log).
    seq 1 200000 | sed 's/$/ a line of the log from before the run/' > log
    cp log log.start
    mkfifo tick && exec 9<> tick # read -t on it waits without starting a process
    { "$ORVANE" -q -9 --rm log 2> rm.err; echo $? > rm.status; } &
    appended=0
    while [ ! -s rm.status ]; do
        appended=$((appended + 1))
        echo "appended $appended" >> log
        read -r -t 0.002 -u 9
    done
    wait
    exec 9>&-
    { cat log.start; seq 1 $appended | sed 's/^/appended /'; } > log.want
    if [ "$(cat rm.status)" = 1 ]; then
        grep -qx "orvane: log: changed while it was read; not removed (log.orv holds what was read)" rm.err ||
            fail "--rm of a changing log: $(cat rm.err)"
        cmp -s log log.want || fail "--rm of a changing log: the kept log lost lines"
        "$ORVANE" -q -dc log.orv > log.read || fail "--rm of a changing log: the archive does not decode"
        [ "$(wc -c < log.read)" -ge "$(wc -c < log.start)" ] && cmp -s log.read <(head -c "$(wc -c < log.read)" log) ||
            fail "--rm of a changing log: the archive is not what was read of it"
    elif [ "$(cat rm.status)" = 0 ]; then
        echo "safety: no line was appended while orvane read the log; the change was not exercised" >&2
        { "$ORVANE" -q -dc log.orv; cat log 2> /dev/null; } | cmp -s - log.want ||
            fail "--rm of a log appended to ($appended lines): lines are in neither the archive nor the log"
    else
        fail "--rm of a changing log: exit status $(cat rm.status): $(cat rm.err)"
    fi
    rm -f log log.orv log.start log.want log.read
    printf 'x' > c && "$ORVANE" -q -m rle -k c && [ -e c ] || fail "-k"
    # Names: .orv inputs are left alone, and -d wants the suffix.
    expect_failure "^orvane: c.orv: already has the .orv suffix" "$ORVANE" -q -m rle c.orv
    cp c nosuffix
    expect_failure "^orvane: nosuffix: unknown suffix" "$ORVANE" -q -d nosuffix
    expect_failure "^orvane: -o names one output" "$ORVANE" -q -m rle -o x.orv a c
    expect_failure "is the input file itself" "$ORVANE" -q -m rle -f -o c c
    [ -e c ] && cmp -s c nosuffix || fail "compressing onto the input harmed it"
    # Permissions and modification time travel to the output, both ways.
    seq 1 100 > p && chmod 640 p && touch -d '2001-02-03 04:05:06' p
    "$ORVANE" -q -m rle p
    [ "$(stat -c %a p.orv)" = 640 ] || fail "mode $(stat -c %a p.orv), wanted 640"
    [ "$(stat -c %Y p.orv)" = "$(stat -c %Y p)" ] || fail "mtime not kept on compression"
    rm p && "$ORVANE" -q -d p.orv
    [ "$(stat -c %a p)" = 640 ] && [ "$(stat -c %Y p)" = "$(stat -c %Y p.orv)" ] || fail "mode/mtime on decompression"
    # Output from standard input gets the usual mode under the umask.
    (umask 027 && "$ORVANE" -q -m rle -o u.orv < p) && [ "$(stat -c %a u.orv)" = 640 ] || fail "umask mode"
    # Never compressed data to a terminal, nor read from one.
    if have_pty; then
        script -qec "$ORVANE -m rle -c a.keep" /dev/null > tty.txt 2>&1
        [ $? -eq 1 ] || fail "compression to a terminal did not fail"
        grep -q "refusing to write compressed data to a terminal" tty.txt || fail "terminal message: $(cat tty.txt)"
        grep -q ORV tty.txt && fail "compressed bytes reached the terminal"
        script -qec "$ORVANE -f -m rle -c a.keep" /dev/null > forced.txt 2>&1 || fail "-f -c to a terminal failed"
        grep -q ORV forced.txt || fail "-f -c wrote no compressed bytes to the terminal"
    fi
    # A progress line on a terminal, cleared at the end and followed by the
    # file's summary; neither with -q.
    if have_pty; then
        slow="{ head -c 200000 /dev/zero; sleep 1; head -c 200000 /dev/zero; }"
        script -qec "sh -c '$slow | $ORVANE -m rle --frame-size 4K -o slow.orv'" /dev/null > progress.txt 2>&1
        grep -q "(stdin): .* -> .*%" progress.txt || fail "no progress line on a terminal: $(cat -v progress.txt)"
        grep -q "$(printf '\r\033\[K')(stdin): [0-9.]*% (400000 => [0-9]* bytes, rle, slow.orv)" progress.txt ||
            fail "progress line not cleared for the summary: $(cat -v progress.txt)"
        rm -f slow.orv
        script -qec "sh -c '$slow | $ORVANE -q -m rle --frame-size 4K -o slow.orv'" /dev/null > quiet.txt 2>&1
        [ ! -s quiet.txt ] || fail "-q printed: $(cat -v quiet.txt)"
        rm -f slow.orv
        # --no-progress: the summary alone.
        script -qec "sh -c '$slow | $ORVANE --no-progress -m rle --frame-size 4K -o slow.orv'" /dev/null \
            > noprogress.txt 2>&1
        grep -q "%.* -> " noprogress.txt && fail "--no-progress showed progress: $(cat -v noprogress.txt)"
        grep -qx "$(printf '(stdin): [0-9.]*%% (400000 => [0-9]* bytes, rle, slow.orv)\r')" noprogress.txt ||
            fail "--no-progress lost the summary: $(cat -v noprogress.txt)"
        script -qec "$ORVANE -qq -d nosuffix" /dev/null > qq.txt 2>&1
        [ $? -eq 1 ] || fail "-qq changed the exit status"
        [ ! -s qq.txt ] || fail "-qq printed: $(cat -v qq.txt)"
    fi
    # An interrupted run leaves no temporary behind.
    { head -c 100000 /dev/zero; sleep 2; } | "$ORVANE" -q -m rle -o z.orv & pid=$!
    sleep 0.5; kill -TERM $pid; wait $pid 2> /dev/null
    [ ! -e z.orv ] || fail "an interrupted run left z.orv"
    no_temporaries
    ;;

raw)
    # The bare RLE stream of aaaaaaaab is 00 00 07 61 62.
    printf 'aaaaaaaab' > r
    [ "$("$ORVANE" -q -m rle --raw -c r | od -An -tx1 | tr -d ' \n')" = "0000076162" ] || fail "raw RLE bytes"
    "$ORVANE" -q -m rle --raw -o r.rle r && "$ORVANE" -q -d -m rle --raw -c r.rle | cmp -s - r || fail "raw round trip"
    "$ORVANE" -q -t -m rle --raw r.rle || fail "raw test"
    expect_failure "--raw needs -m CODEC" "$ORVANE" -q -d --raw r.rle
    printf '\x00' > cut.rle
    expect_failure "^orvane: cut.rle: not a valid rle stored form" "$ORVANE" -q -d -m rle --raw -c cut.rle
    for codec in $(available_codecs); do
        make_inputs
        "$ORVANE" -q -m "$codec" --raw -c text > text.raw && "$ORVANE" -q -d -m "$codec" --raw -c text.raw |
            cmp -s - text || fail "raw round trip with $codec"
    done
    # A stored form with a byte after its end, or read as another codec's, is
    # refused rather than decoded into something.
    "$ORVANE" -q -m huffman-block --raw -c text > block.raw
    { cat block.raw; printf 'x'; } > trailing.raw
    expect_failure "^orvane: trailing.raw: not a valid huffman-block stored form" \
        "$ORVANE" -q -d -m huffman-block --raw -c trailing.raw
    expect_failure "^orvane: block.raw: not a valid lz stored form" "$ORVANE" -q -d -m lz --raw -c block.raw
    # -m auto finds the codec by the library's identification, and refuses
    # bytes that are no codec's stored form.
    for codec in $(available_codecs); do
        "$ORVANE" -q -m "$codec" --raw -c text > "text.$codec"
        "$ORVANE" -v -d -m auto --raw -c "text.$codec" 2> auto.err | cmp -s - text || fail "-m auto on $codec"
        grep -q "identified as a stored form of $codec\$" auto.err || fail "-m auto -v: $(cat auto.err)"
    done
    "$ORVANE" -q -9 --raw -c text > text.lz9
    "$ORVANE" -q -t -m auto --raw text.lz9 || fail "-m auto on lz level 9"
    # An lz form at level 9 of a text of 513 bytes starts 01 02 00 00: also
    # the exact RLE stream of other bytes. It is refused, both named, and
    # nothing is written; at the default level, lz's exact form wins.
    seq 1 100 | sed 's/$/ the quick brown fox/' | head -c 513 > t513
    "$ORVANE" -q -9 --raw -c t513 > t513.lz9 && "$ORVANE" -q -d -m rle --raw -c t513.lz9 > as.rle &&
        "$ORVANE" -q -d -m lz --raw -c t513.lz9 | cmp -s - t513 && ! cmp -s as.rle t513 ||
        fail "t513.lz9 is no longer read by both rle and lz"
    expect_failure "^orvane: t513.lz9: could be a stored form of rle or lz .*choose one with -m" \
        "$ORVANE" -q -d -m auto --raw -c t513.lz9
    [ -s stdout.txt ] && fail "-m auto wrote output for an ambiguous form"
    expect_failure "could be a stored form of rle or lz" "$ORVANE" -q -d -m auto --raw -o t513.out t513.lz9
    [ -e t513.out ] && fail "-m auto left an output file for an ambiguous form"
    expect_failure "could be a stored form of rle or lz" "$ORVANE" -q -t -m auto --raw t513.lz9
    "$ORVANE" -q --raw -c t513 > t513.lz && "$ORVANE" -q -d -m auto --raw -c t513.lz | cmp -s - t513 ||
        fail "-m auto on lz's default form of t513"
    # Comparing readings holds two: -m auto reads forms of up to half of what
    # the budget leaves beside the input, -m lz up to all of it.
    cat text text | head -c 600000 > t600k
    "$ORVANE" -q --raw -c t600k > t600k.lz
    "$ORVANE" -q -d -m lz --raw --memory 1M -c t600k.lz | cmp -s - t600k || fail "-m lz --memory 1M on t600k.lz"
    expect_failure "t600k.lz: could be a stored form that decodes to more than the memory budget allows" \
        "$ORVANE" -q -d -m auto --raw --memory 1M -c t600k.lz
    "$ORVANE" -q -d -m auto --raw --memory 2M -c t600k.lz | cmp -s - t600k || fail "-m auto --memory 2M on t600k.lz"
    # (Random bytes are mostly an RLE stream of something: a marker token cut
    # at the end makes them none.)
    { printf '\007'; head -c 3000 /dev/urandom | tr -d '\007'; printf '\007'; } > noise
    expect_failure "noise: not a stored form of any codec" "$ORVANE" -q -d -m auto --raw -c noise
    expect_failure "use it with --raw and -d or -t" "$ORVANE" -q -m auto text
    # A form that claims more than the memory budget is refused before anything is allocated.
    printf '\x00\x00\x00\x40\x01\x02' > huge.lz
    expect_failure "decodes to more than the memory budget" "$ORVANE" -q -d -m lz --raw --memory 16M -c huge.lz
    ;;

codecs)
    # The codec names themselves.
    printf 'hello' > h
    expect_failure "unknown codec 'zip'" "$ORVANE" -q -m zip h
    expect_failure "unknown codec '6'" "$ORVANE" -q -m 6 h
    expect_failure "invalid frame size" "$ORVANE" -q -m rle --frame-size 100 h
    expect_failure "choose one of" "$ORVANE" -q -d -l h
    ;;

levels)
    # -1 ... -9 choose the lz level: with the default chain the default is
    # -2, with -m lz -6, byte for byte; -9 is the smallest; every level reads
    # back; a codec without levels says so.
    make_inputs
    "$ORVANE" -q -c text > default.orv && "$ORVANE" -q -2 -c text > two.orv || fail "level 2"
    cmp -s default.orv two.orv || fail "-2 is not the default"
    "$ORVANE" -q -m lz -c text > lz.orv && "$ORVANE" -q -m lz -6 -c text > six.orv || fail "-m lz -6"
    cmp -s lz.orv six.orv || fail "-6 is not lz's default"
    for flags in -1 -3 -9 --fast --best -kf9; do
        "$ORVANE" -q $flags -c text > "level$flags.orv" || fail "compress with $flags"
        "$ORVANE" -q -dc "level$flags.orv" | cmp -s - text || fail "round trip with $flags"
    done
    [ "$(wc -c < level-9.orv)" -lt "$(wc -c < default.orv)" ] || fail "-9 is not smaller than the default"
    [ "$(wc -c < level-1.orv)" -gt "$(wc -c < level-9.orv)" ] || fail "-1 is not larger than -9"
    cmp -s level-1.orv level--fast.orv && cmp -s level-9.orv level--best.orv || fail "--fast/--best are not -1/-9"
    "$ORVANE" -q -9 --raw -c text > text.lz9 && "$ORVANE" -q -d -m lz --raw -c text.lz9 | cmp -s - text ||
        fail "raw level 9"
    # A level flag is one whole number, refused with status 2 before anything
    # is read or written when no codec of the chain takes it: FLAGS | message.
    while IFS='|' read -r flags pattern; do
        rm -f text.orv ./-0 ./-0.orv
        # shellcheck disable=SC2086
        "$ORVANE" $flags text > stdout.txt 2> stderr.txt
        status=$?
        [ "$status" -eq 2 ] || fail "$flags: exit status $status, wanted 2"
        [ "$(wc -l < stderr.txt)" -eq 1 ] && grep -Eq -- "$pattern" stderr.txt ||
            fail "$flags: message '$(cat stderr.txt)', wanted '$pattern'"
        [ ! -e text.orv ] && [ ! -s stdout.txt ] && [ -z "$(find . -maxdepth 1 -name '-*')" ] ||
            fail "$flags: something was written: $(ls | tr '\n' ' ')"
    done <<'TABLE'
-10|^orvane: -10: no such level \(lz takes -1 \.\.\. -9\)$
-0|^orvane: -0: no such level
-19|^orvane: -19: no such level
-22|^orvane: -22: no such level
-k19f|^orvane: -19: no such level
-123456789012345678901|^orvane: -123456789012345678901: no such level
-3 -10|^orvane: -10: no such level
--fast=5|^orvane: --fast=5: --fast takes no value
--best=3|^orvane: --best=3: --best takes no value
-m rle -9|^orvane: -9: codec rle has no levels
-m rle+huffman --best|^orvane: --best: no codec of rle\+huffman has levels
-3 -m rle+huffman -c|^orvane: -3: no codec of rle\+huffman has levels
-m rle+lz -12|^orvane: -12: no such level \(lz takes -1
TABLE
    # In a chain, the level goes to each codec that takes one; the others keep
    # their one encoding. -o, -m and -T keep a value that looks like a level.
    "$ORVANE" -q -m rle+lz -1 -c text > chain1.orv && "$ORVANE" -q -m rle+lz -9 -c text > chain9.orv &&
        "$ORVANE" -q -dc chain1.orv | cmp -s - text && ! cmp -s chain1.orv chain9.orv || fail "a level in a chain"
    "$ORVANE" -q -T10 -m4 -o -5 -3 text && [ -e ./-5 ] && "$ORVANE" -q -dc -- -5 | cmp -s - text &&
        "$ORVANE" -q -3 -m lz -c text | cmp -s - ./-5 || fail "values beside level flags"
    rm -f ./-5
    # -9 is a flag, never a file name; after -- it is one.
    printf 'nine' > ./-9
    "$ORVANE" -q -f -- -9 && [ -e ./-9.orv ] || fail "-- -9 is not the file -9"
    ;;

passthrough)
    # -dcf (and orvanecat -f, unorvane -cf) copies input that does not begin
    # as a container unchanged to standard output, as zcat -f does; a
    # container still decodes, and one followed by other bytes is refused.
    make_inputs
    bin=$(dirname "$ORVANE")
    "$ORVANE" -q -c text > text.orv
    printf 'OR' > short # shorter than the magic
    head -c 3 text.orv > partial # the magic's beginning only
    cat text.orv random > trailing
    { printf '\211ORV'; head -c 100 random; } > fake # the magic, then no container
    # COMMAND | INPUT | the file the output must equal, or "error: PATTERN"
    while IFS='|' read -r command input want; do
        command=${command//@bin/$bin}
        # shellcheck disable=SC2086
        $command "$input" > out 2> err < /dev/null
        status=$?
        case $want in
        error:*)
            [ "$status" -eq 1 ] && grep -Eq -- "${want#error: }" err ||
                fail "$command $input: status $status, '$(cat err)', wanted '${want#error: }'" ;;
        *)
            [ "$status" -eq 0 ] && [ ! -s err ] && cmp -s out "$want" ||
                fail "$command $input: status $status, '$(cat err)', or not the bytes of $want" ;;
        esac
    done <<'TABLE'
@bin/orvane -q -dcf|text|text
@bin/orvane -q -dcf|random|random
@bin/orvane -q -dcf|empty|empty
@bin/orvane -q -dcf|one|one
@bin/orvane -q -dcf|short|short
@bin/orvane -q -dcf|partial|partial
@bin/orvane -q -dcf|text.orv|text
@bin/orvane -q -dcf|trailing|error: trailing data after the end mark
@bin/orvane -q -dcf|fake|error: ^orvane: fake: 
@bin/orvane -q -dc|text|error: not an orvane file \(bad magic\)
@bin/orvane -q -df -o -|random|random
@bin/orvanecat -q -f|text|text
@bin/orvanecat -q|text|error: not an orvane file
@bin/unorvane -q -cf|random|random
@bin/unorvane -q -f|text|error: unknown suffix
TABLE
    # Through a pipe too, and several inputs in turn, plain and compressed.
    cat random | "$ORVANE" -q -dcf | cmp -s - random || fail "pass-through from a pipe"
    "$ORVANE" -q -dcf text text.orv random | cmp -s - <(cat text text random) || fail "pass-through of several inputs"
    [ ! -e text.out ] && no_temporaries
    ;;
links)
    # A symbolic link named on the command line is skipped with a warning and
    # exit status 1 (after the other files), in every mode, unless -f: then its
    # target is read, and --rm removes the link, never the target. Links to
    # streams (/dev/stdin, a process substitution) are read as ever.
    make_inputs
    "$ORVANE" -q -c text > text.orv.keep
    ln -s text link && ln -s text.orv.keep packedlink.orv && ln -s nowhere dangling && mkdir dir && cp text dir/
    ln -s dir dirlink
    # FLAGS | the link | a file after it | what must exist afterwards (and not: !NAME)
    while IFS='|' read -r flags given other after; do
        rm -f one.orv text.orv dir/text.orv && printf 'x' > one
        # shellcheck disable=SC2086
        "$ORVANE" -q $flags "$given" "$other" > out 2> err
        status=$?
        [ "$status" -eq 1 ] || fail "$flags $given: exit status $status, wanted 1"
        grep -qx "orvane: $given: is a symbolic link; skipped (use -f to read its target)" err ||
            fail "$flags $given: warning '$(cat err)'"
        [ "$(wc -l < err)" -eq 1 ] || fail "$flags $given: more than the warning: $(cat err)"
        for name in $after; do
            case $name in
            !*) [ ! -e "${name#!}" ] || fail "$flags $given: ${name#!} was made" ;;
            *) [ -e "$name" ] || fail "$flags $given: no $name (the file after the link)" ;;
            esac
        done
        [ -L "$given" ] || fail "$flags $given: the link went"
        [ "$flags" != -l ] || grep -q "^lz+huffman-block .* text.orv.keep$" out || fail "-l of the file after a link: $(cat out)"
    done <<'TABLE'
-m rle|link|one|one.orv !link.orv
-m rle --rm|link|one|text one.orv !one
-d -c|packedlink.orv|text.orv.keep|text.orv.keep
-t|packedlink.orv|text.orv.keep|text.orv.keep
-l|packedlink.orv|text.orv.keep|text.orv.keep
-m rle|dangling|one|one.orv
-m rle -r|dirlink|one|!dir/text.orv one.orv
TABLE
    # With -f: the target is read; --rm removes the link only.
    "$ORVANE" -q -f --rm link && [ ! -e link ] && [ ! -L link ] &&
        "$ORVANE" -q -dc link.orv | cmp -s - text || fail "-f --rm of a link"
    [ -f text ] && cmp -s text <("$ORVANE" -q -dc text.orv.keep) || fail "-f --rm removed the link's target"
    ln -s text.orv.keep packed.orv
    "$ORVANE" -q -f -d --rm packed.orv && [ ! -L packed.orv ] && [ -f text.orv.keep ] && cmp -s packed text ||
        fail "-f -d --rm of a link"
    "$ORVANE" -q -f -r dirlink && [ -e dir/text.orv ] || fail "-f -r into a link to a folder"
    "$ORVANE" -q -c < text | "$ORVANE" -q -dc /dev/stdin | cmp -s - text || fail "/dev/stdin is a link to a stream"
    "$ORVANE" -q -dc <("$ORVANE" -q -c text) | cmp -s - text || fail "a process substitution"
    ;;
sparse)
    # Restored to a file, whole blocks of zeros become holes (the content the
    # same byte for byte); --no-sparse, standard output and -o onto a device
    # write every byte. 48 MiB, nearly all zeros, with data at both ends and
    # in the middle and a short last block.
    head -c 5000 /dev/urandom > hole && truncate -s 24M hole && head -c 3000 /dev/urandom >> hole &&
        truncate -s 48M hole && printf 'end' >> hole
    truncate -s 8M zeros # nothing but zeros: the size is set at the end
    if [ "$(du --block-size=1 zeros | cut -f1)" -ge 1048576 ]; then
        echo "SKIP [$CASE]: this file system keeps no holes; the sparse checks did not run"
        exit 0
    fi
    for input in hole zeros; do
        "$ORVANE" -q -m rle "$input" && mv "$input" "$input.want" || fail "compress $input"
        "$ORVANE" -q -d "$input.orv" && cmp -s "$input" "$input.want" || fail "$input: not restored"
        used=$(du --block-size=1 "$input" | cut -f1)
        [ "$used" -lt 1048576 ] || fail "$input: restored using $used bytes on disk"
        [ "$(stat -c %s "$input")" = "$(stat -c %s "$input.want")" ] || fail "$input: size $(stat -c %s "$input")"
        rm -f "$input"
        "$ORVANE" -q -d --no-sparse "$input.orv" && cmp -s "$input" "$input.want" || fail "$input: --no-sparse"
        used=$(du --block-size=1 "$input" | cut -f1)
        [ "$used" -ge "$(stat -c %s "$input.want")" ] || fail "$input: --no-sparse left holes ($used bytes used)"
        "$ORVANE" -q -dc "$input.orv" > "$input.stdout" && cmp -s "$input.stdout" "$input.want" || fail "$input: -dc"
        used=$(du --block-size=1 "$input.stdout" | cut -f1)
        [ "$used" -ge "$(stat -c %s "$input.want")" ] || fail "$input: standard output left holes"
        rm -f "$input" "$input.stdout"
    done
    no_temporaries
    ;;
prompt)
    # An existing output, with standard input and error on a terminal: the
    # question, then y overwrites and anything else keeps the file (status 1,
    # and the next file still goes). Off a terminal, or with -q, no question.
    have_pty || exit 0
    seq 1 1000 > a && seq 1 2000 > b && "$ORVANE" -q -m rle a b
    cp a.orv a.orv.keep && cp b.orv b.orv.keep
    seq 1 3000 > a && seq 1 4000 > b
    # ANSWER | FLAGS | a.orv afterwards | status
    while IFS='|' read -r answer flags result want; do
        cp a.orv.keep a.orv && cp b.orv.keep b.orv
        printf '%s\n' "$answer" | script -qec "$ORVANE $flags a" /dev/null > tty.txt 2>&1
        status=$?
        [ "$status" -eq "$want" ] || fail "answer '$answer' $flags: status $status, wanted $want: $(cat -v tty.txt)"
        case $result in
        kept) cmp -s a.orv a.orv.keep || fail "answer '$answer' $flags: a.orv was overwritten" ;;
        new) "$ORVANE" -q -dc a.orv | cmp -s - a || fail "answer '$answer' $flags: a.orv is not the new one" ;;
        esac
        if [ "${flags#-q}" != "$flags" ]; then
            grep -q "overwrite?" tty.txt && fail "-q asked: $(cat -v tty.txt)"
            grep -q "a.orv: already exists; not overwritten (use -f)" tty.txt || fail "-q: $(cat -v tty.txt)"
        else
            grep -q "orvane: a.orv already exists; overwrite? (y/n)" tty.txt || fail "no question: $(cat -v tty.txt)"
        fi
    done <<'TABLE'
y|-m rle|new|0
Y|-m rle|new|0
yes|-m rle|new|0
n|-m rle|kept|1
|-m rle|kept|1
x|-m rle|kept|1
y|-q -m rle|kept|1
TABLE
    # A no for the first file, a yes for the second: the second is written.
    cp a.orv.keep a.orv && cp b.orv.keep b.orv
    printf 'n\ny\n' | script -qec "$ORVANE -m rle a b" /dev/null > tty.txt 2>&1
    [ $? -eq 1 ] && grep -q "orvane: a.orv: not overwritten" tty.txt && cmp -s a.orv a.orv.keep &&
        "$ORVANE" -q -dc b.orv | cmp -s - b || fail "n then y: $(cat -v tty.txt)"
    # Decompression asks too; input from standard input does not ask.
    cp a a.new && rm a && "$ORVANE" -q -dc a.orv.keep > a
    printf 'y\n' | script -qec "$ORVANE -d -o a.new a.orv.keep" /dev/null > tty.txt 2>&1 && cmp -s a a.new ||
        fail "decompression: $(cat -v tty.txt)"
    script -qec "sh -c '$ORVANE -m rle -o a.orv < a'" /dev/null > tty.txt 2>&1 < /dev/null
    [ $? -eq 1 ] && ! grep -q "overwrite?" tty.txt || fail "standard input asked: $(cat -v tty.txt)"
    no_temporaries
    ;;
recursive)
    # -r: every file under a directory, the output beside each; without it a
    # directory is refused.
    mkdir -p tree/a/b tree/c && seq 1 100 > tree/one && seq 1 200 > tree/a/two && seq 1 300 > tree/a/b/three
    cp tree/a/two tree/c/four && ln -s ../one tree/c/link
    expect_failure "tree: is a directory \(use -r" "$ORVANE" -q tree
    "$ORVANE" -q -r tree || fail "-r compress"
    [ "$(find tree -name '*.orv' | sort | tr '\n' ' ')" = "tree/a/b/three.orv tree/a/two.orv tree/c/four.orv tree/one.orv " ] ||
        fail "-r outputs: $(find tree -name '*.orv' | sort | tr '\n' ' ')"
    # Again: the outputs exist (refused), and are not compressed themselves.
    "$ORVANE" -q -r tree 2> again.err; [ $? -eq 1 ] && grep -q "tree/one.orv: already exists" again.err ||
        fail "-r again: $(cat again.err)"
    [ "$(find tree -name '*.orv.orv' | wc -l)" = 0 ] || fail "-r compressed its own outputs"
    "$ORVANE" -l -r tree | grep -q '(4 files)$' || fail "-l -r"
    "$ORVANE" -q -t -r tree || fail "-t -r"
    mv tree/a/two tree/a/two.keep
    "$ORVANE" -q -d -r tree 2> d.err; [ $? -eq 1 ] || fail "-d -r over existing outputs should fail"
    cmp -s tree/a/two tree/a/two.keep || fail "-d -r restored two"
    ;;

chains)
    # -m a+b stores each frame by a, that stored form by b: a version-3
    # container that -l names by its chain and that reads back.
    make_inputs
    "$ORVANE" -q -m lz+huffman-block -c text > chain.orv || fail "compress with a chain"
    "$ORVANE" -q -dc chain.orv | cmp -s - text || fail "chain round trip"
    [ "$(od -An -tx1 -j4 -N3 chain.orv | tr -d ' ')" = "030403" ] || fail "chain header: $(od -An -tx1 -N12 chain.orv)"
    "$ORVANE" -l chain.orv | grep -q '^lz+huffman-block ' || fail "-l of a chain: $("$ORVANE" -l chain.orv)"
    "$ORVANE" -q -m lz -c text > plain.orv
    [ "$(wc -c < chain.orv)" -lt "$(wc -c < plain.orv)" ] || fail "lz+huffman-block is not smaller than lz"
    # With no -m the chain is the library's default, lz -2 then huffman-block,
    # a tenth smaller than lz alone at least; the levels are its lz's, and
    # --raw writes the first codec's bare form alone at its default level.
    "$ORVANE" -q -c text > default.orv || fail "compress with the default"
    "$ORVANE" -q -m lz+huffman-block -2 -c text | cmp -s - default.orv ||
        fail "the default is not lz+huffman-block -2: $("$ORVANE" -l default.orv)"
    [ $(($(wc -c < default.orv) * 10)) -le $(($(wc -c < plain.orv) * 9)) ] ||
        fail "the default, $(wc -c < default.orv) bytes, is not a tenth smaller than lz's $(wc -c < plain.orv)"
    "$ORVANE" -q -5 -c text | cmp -s - <("$ORVANE" -q -m lz+huffman-block -5 -c text) || fail "-5 with the default"
    "$ORVANE" -q -5 -c text | cmp -s - default.orv && fail "-5 with the default is the default level"
    "$ORVANE" -q --raw -c text | cmp -s - <("$ORVANE" -q -m lz --raw -c text) || fail "--raw without -m is not lz"
    "$ORVANE" --help | grep -q 'Default: lz+huffman-block -2,' || fail "--help does not name the default chain"
    for chain in rle+lz 0+4+2 rice+rle+huffman+shannon-fano; do
        "$ORVANE" -q -T 3 -m "$chain" --frame-size 4K -c runs > c.orv && "$ORVANE" -q -dc c.orv | cmp -s - runs ||
            fail "chain $chain"
    done
    "$ORVANE" -q -9 -m lz+huffman -c text | "$ORVANE" -q -dc | cmp -s - text || fail "-9 with a chain"
    expect_failure "a chain takes 2 to 4 codecs" "$ORVANE" -q -m lz+rle+rle+rle+rle -c text
    expect_failure "a chain takes 2 to 4 codecs" "$ORVANE" -q --raw -m lz+rle -c text
    expect_failure "unknown codec 'zip'" "$ORVANE" -q -m lz+zip -c text
    ;;

manual)
    # The manual page and the completion name exactly the options --help does.
    source_dir=$(cd "$DATA/../../../tools/orvane" && pwd)
    "$ORVANE" --help | grep -o -- '--[a-z][a-z-]*' | sort -u > help.opts
    sed 's/\\-/-/g' "$source_dir/orvane.1" | grep -o -- '--[a-z][a-z-]*' | sort -u > man.opts
    diff help.opts man.opts > man.diff || fail "--help and orvane.1 differ: $(cat man.diff)"
    grep -o -- '--[a-z][a-z-]*' "$source_dir/orvane.bash-completion" | sort -u > completion.opts
    diff help.opts completion.opts > completion.diff || fail "--help and the completion differ: $(cat completion.diff)"
    for short in $("$ORVANE" --help | grep -o -- '^  -[a-zA-Z]' | sort -u); do
        grep -q -- "\\$short\b" "$source_dir/orvane.1" || fail "orvane.1 does not name $short"
    done
    # -m completes codecs, auto, and the next codec of a chain: WORDS | offers.
    while IFS='|' read -r words want; do
        # shellcheck disable=SC2086,SC2016
        got=$(bash --norc --noprofile -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
                 _orvane; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
              complete "$source_dir/orvane.bash-completion" $words)
        [ "$got" = "$want" ] || fail "completion of '$words': '$got', wanted '$want'"
    done <<'TABLE'
orvane -m a|auto 
orvane -m h|huffman huffman-block 
orvane --codec lz+|lz+huffman lz+huffman-block lz+lz lz+rice lz+rle lz+shannon-fano 
unorvane -m lz+rle+s|lz+rle+shannon-fano 
orvanecat -m rice+|rice+huffman rice+huffman-block rice+lz rice+rice rice+rle rice+shannon-fano 
TABLE
    # Installed, each command has the completion under its own name (which
    # bash-completion loads the first time that command is completed) and a
    # manual page that opens orvane's.
    build=$(cd "$(dirname "$ORVANE")/../.." && pwd)
    if [ -f "$build/CMakeCache.txt" ] && cmake --install "$build" --prefix "$WORK/prefix" > install.log 2>&1; then
        for command in orvane unorvane orvanecat; do
            completion=$WORK/prefix/share/bash-completion/completions/$command
            [ -f "$completion" ] || fail "no completion file for $command"
            # shellcheck disable=SC2016
            bash --norc --noprofile -c 'source "$1" && complete -p "$2"' complete "$completion" $command \
                > /dev/null 2>&1 || fail "the completion file $command does not complete $command"
        done
        for command in unorvane orvanecat; do
            page=$WORK/prefix/share/man/man1/$command.1
            [ "$(cat "$page" 2> /dev/null)" = ".so man1/orvane.1" ] || fail "$command.1 does not open orvane.1"
            if command -v man > /dev/null; then
                MANPATH=$WORK/prefix/share/man MANWIDTH=80 man -P cat "$command" 2> /dev/null |
                    grep -q "orvane, *unorvane, *orvanecat *- compress" || fail "man $command does not show orvane's page"
            fi
        done
    else
        fail "cmake --install of $build failed: $(tail -3 install.log)"
    fi
    # The links decompress as gunzip and zcat do.
    bin=$(dirname "$ORVANE")
    if [ -e "$bin/unorvane" ]; then
        make_inputs
        "$ORVANE" -q text && rm text
        "$bin/orvanecat" text.orv > cat.out && [ -e text.orv ] || fail "orvanecat"
        "$bin/unorvane" -q text.orv && cmp -s text cat.out || fail "unorvane"
    fi
    ;;

bench)
    seq 1 20000 > b1
    head -c 50000 /dev/urandom > b2
    "$ORVANE" -b -m rle --rounds 3 b1 b2 > bench.txt || fail "benchmark failed"
    [ "$(grep -c '^rle .* ok$' bench.txt)" = 2 ] || fail "benchmark lines: $(cat bench.txt)"
    "$ORVANE" -b --rounds 1 b1 > all.txt || fail "benchmark of all codecs"
    [ "$(grep -c ' ok$' all.txt)" = "$(available_codecs | wc -l)" ] || fail "one line per available codec"
    expect_failure "b3: " "$ORVANE" -b -m rle b3
    # One heading per column, every row's columns right under the heading's,
    # whatever a file's name (longer than the column once was) or a speed.
    long_name=a-file-name-longer-than-the-column-was.txt
    head -c 300000 /dev/zero > "$long_name"
    "$ORVANE" -b --rounds 1 b1 "$long_name" > table.txt || fail "benchmark with a long name"
    head -n 1 table.txt | grep -q '^Codec  *File  *Size  *Stored  *Ratio  *Compress MB/s  *Decompress MB/s  *Check$' ||
        fail "benchmark heading: $(head -n 1 table.txt)"
    [ "$(awk '{ sub(/[^ ]+$/, ""); print length }' table.txt | sort -u | wc -l)" = 1 ] ||
        fail "benchmark columns out of line: $(cat table.txt)"
    ;;

*)
    fail "unknown case $CASE"
    ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s) in $CASE" >&2; exit 1; }
echo "$CASE: ok"
