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

# The codecs this build of the library provides (the help marks the others).
available_codecs() {
    "$ORVANE" --help | sed -n 's/^  [0-5]  \([a-z-]*\) .*/\1/p' | while read -r name; do
        "$ORVANE" --help | grep -E "^  [0-5]  $name " | grep -q 'not in this build' || echo "$name"
    done
}
missing_codecs() {
    "$ORVANE" --help | grep 'not in this build' | sed -n 's/^  [0-5]  \([a-z-]*\) .*/\1/p'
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
    # A committed container, byte for byte: the format cannot change unnoticed.
    cp "$DATA/golden.txt" golden.txt
    "$ORVANE" -q -m rle --frame-size 1K -c golden.txt > golden.orv || fail "compress golden"
    cmp golden.orv "$DATA/golden.txt.rle-1k.orv" || fail "container bytes changed"
    "$ORVANE" -q -dc "$DATA/golden.txt.rle-1k.orv" | cmp -s - golden.txt || fail "golden does not decode"
    # The empty file: header and end mark only.
    : > empty
    "$ORVANE" -q -m rle -c empty | od -An -tx1 | tr -d ' \n' > empty.hex
    [ "$(cat empty.hex)" = "894f5256010000000000100000000000000000000000000000000000" ] ||
        fail "empty container is $(cat empty.hex)"
    # A plain frame (bit 31 of the stored length): the content as it is, under the same checksum.
    printf 'aaaaaaaab' > nine
    "$ORVANE" -q -m rle -c nine > nine.orv
    { head -c 12 nine.orv; printf '\x09\x00\x00\x00\x09\x00\x00\x80'; tail -c +21 nine.orv | head -c 8; cat nine;
      tail -c 16 nine.orv; } > plain.orv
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
    # Concatenated containers decode to the concatenated content, like gzip members.
    { "$ORVANE" -q -m rle -c one; "$ORVANE" -q -m rle --frame-size 4K -c runs; } > joined.orv
    cat one runs > joined
    "$ORVANE" -q -dc joined.orv | cmp -s - joined || fail "concatenated containers"
    "$ORVANE" -q -t joined.orv || fail "test concatenated containers"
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
    cp data.orv version.orv && patch version.orv 4 02
    check "unsupported container version 2" version.orv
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
    head -c $((size - 16)) data.orv > noend.orv
    check "truncated: the end mark is missing after frame [0-9]+" noend.orv
    head -c 7 data.orv > header.orv
    check "truncated file header" header.orv
    cp data.orv trailing.orv && printf 'junk' >> trailing.orv
    check "trailing data after the end mark" trailing.orv
    cp data.orv count.orv && patch count.orv $((size - 12)) 09
    check "end mark \(offset [0-9]+\) counts 9 frames" count.orv
    : > empty.orv
    check "empty file" empty.orv
    # A hostile RLE frame that claims 1 KiB but would expand to 64 KiB is
    # refused before the codec reserves anything for it.
    { printf '\x89ORV\x01\x00\x00\x00\x00\x04\x00\x00'; printf '\x00\x04\x00\x00\x09\x00\x00\x00';
      printf '\x00\x00\x00\x00\x00\x00\x00\x00'; printf '\x00\x00\xff\xff\x41\x00\xff\xff\x41';
      printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00'; } > bomb.orv
    check "frame 1 \(offset 12\): stored form is corrupt" bomb.orv
    # An error in one file does not stop the next; the status still says so.
    "$ORVANE" -q -m rle -c /dev/null > /dev/null 2>&1 && fail "a device is not a regular file"
    seq 1 10 > good && "$ORVANE" -q -m rle good && rm good
    "$ORVANE" -q -d magic.orv good.orv 2> stderr.txt
    [ $? -eq 1 ] || fail "mixed good and bad inputs should exit 1"
    [ -e good ] || fail "the good file after a bad one was not decompressed"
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
    if command -v script > /dev/null; then
        script -qec "$ORVANE -m rle -c a.keep" /dev/null > tty.txt 2>&1
        [ $? -eq 1 ] || fail "compression to a terminal did not fail"
        grep -q "refusing to write compressed data to a terminal" tty.txt || fail "terminal message: $(cat tty.txt)"
        grep -q ORV tty.txt && fail "compressed bytes reached the terminal"
    fi
    # A progress line on a terminal, cleared at the end; none with -q.
    if command -v script > /dev/null; then
        slow="{ head -c 200000 /dev/zero; sleep 1; head -c 200000 /dev/zero; }"
        script -qec "sh -c '$slow | $ORVANE -m rle --frame-size 4K -o slow.orv'" /dev/null > progress.txt 2>&1
        grep -q "(stdin): .* -> .*%" progress.txt || fail "no progress line on a terminal: $(cat -v progress.txt)"
        grep -q "$(printf '\r\033\[K')$" progress.txt || fail "progress line not cleared"
        rm -f slow.orv
        script -qec "sh -c '$slow | $ORVANE -q -m rle --frame-size 4K -o slow.orv'" /dev/null > quiet.txt 2>&1
        [ ! -s quiet.txt ] || fail "-q printed: $(cat -v quiet.txt)"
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
    ;;

codecs)
    # Codecs the library lacks, and the codec names themselves.
    printf 'hello' > h
    for codec in $(missing_codecs); do
        expect_failure "codec $codec is not available in this build" "$ORVANE" -q -m "$codec" h
        [ ! -e h.orv ] || fail "output left for missing codec $codec"
        # A container naming it is refused with the same words.
        "$ORVANE" -q -m rle -c h > h.tmp
        id=$("$ORVANE" --help | sed -n "s/^  \([0-5]\)  $codec .*/\1/p")
        patch h.tmp 5 "0$id"
        expect_failure "^orvane: h.tmp: codec $codec is not available in this build" "$ORVANE" -q -t h.tmp
        rm -f h.tmp
    done
    expect_failure "unknown codec 'zip'" "$ORVANE" -q -m zip h
    expect_failure "unknown codec '6'" "$ORVANE" -q -m 6 h
    expect_failure "invalid frame size" "$ORVANE" -q -m rle --frame-size 100 h
    expect_failure "choose one of" "$ORVANE" -q -d -l h
    ;;

bench)
    seq 1 20000 > b1
    head -c 50000 /dev/urandom > b2
    "$ORVANE" -b -m rle --rounds 3 b1 b2 > bench.txt || fail "benchmark failed"
    [ "$(grep -c '^rle .* ok$' bench.txt)" = 2 ] || fail "benchmark lines: $(cat bench.txt)"
    "$ORVANE" -b --rounds 1 b1 > all.txt || fail "benchmark of all codecs"
    [ "$(grep -c ' ok$' all.txt)" = "$(available_codecs | wc -l)" ] || fail "one line per available codec"
    expect_failure "b3: " "$ORVANE" -b -m rle b3
    ;;

*)
    fail "unknown case $CASE"
    ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s) in $CASE" >&2; exit 1; }
echo "$CASE: ok"
