#!/usr/bin/env bash
# The extension in Debian's sqlite3 shell, loaded with `.load`, on a table of
# the library's own stored forms of every codec (the committed golden vectors,
# and forms the orvane tool writes), damaged rows among them.
#   shell_tests.sh SQLITE3 EXTENSION GOLDEN_DIR WORK_DIR VERSION [PRELOAD [ORVANE_TOOL]]
# EXTENSION is the module's path without its suffix, as `.load` is given it;
# PRELOAD a sanitizer's run time the shell needs first to load it, or "".
# Exits 77 (skipped) where there is no sqlite3 shell.
set -uo pipefail
sqlite=$1 extension=$2 golden=$3 work=$4 version=$5 preload=${6:-} tool=${7:-}
if [[ ! -x $sqlite ]]; then
    echo "skipped: no sqlite3 shell"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
codecs=(rle huffman huffman-block shannon-fano lz rice)
passed=0 failed=0

pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}

# run NAME SQL...: the shell on db.sqlite with the extension loaded; the
# statements given as separate arguments, stopping at the first error.
# Standard output to NAME.out, standard error to NAME.err; returns the
# shell's status.
run() {
    local name=$1
    shift
    local status=0
    if [[ -n $preload ]]; then
        LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 \
            "$sqlite" -bail -batch db.sqlite ".load $extension" "$@" >"$name.out" 2>"$name.err" || status=$?
    else
        "$sqlite" -bail -batch db.sqlite ".load $extension" "$@" >"$name.out" 2>"$name.err" || status=$?
    fi
    # What .limit prints, the limit it set, is no query's output.
    sed -i '/^ *length [0-9]*$/d' "$name.out"
    return $status
}

# expect_rows NAME EXPECTED SQL...: the statements succeed and print EXPECTED.
expect_rows() {
    local name=$1 expected=$2
    shift 2
    if ! run "$name" "$@"; then
        fail "$name: $(cat "$name.err")"
    elif [[ $(cat "$name.out") != "$expected" ]]; then
        fail "$name: printed '$(cat "$name.out")', expected '$expected'"
    else
        pass
    fi
}

# expect_error NAME MESSAGE SQL...: the statements fail with an error that
# contains MESSAGE, and the failing one prints nothing.
expect_error() {
    local name=$1 message=$2
    shift 2
    if run "$name" "$@"; then
        fail "$name: succeeded and printed '$(cat "$name.out")', expected the error '$message'"
    elif ! grep -qF -- "$message" "$name.err"; then
        fail "$name: error '$(cat "$name.err")', expected '$message'"
    elif [[ -s $name.out ]]; then
        fail "$name: printed '$(cat "$name.out")' as well as its error"
    else
        pass
    fi
}

# --- loading: the short spelling, no suffix and no entry point named
expect_rows load "$version" "SELECT orvane_version();"

# --- the table of the library's stored forms: every golden input, every codec
{
    echo "CREATE TABLE blobs(id INTEGER PRIMARY KEY, name TEXT, codec TEXT, number INTEGER, level INTEGER,"
    echo "                   input BLOB, stored BLOB);"
    for input in "$golden"/*.in; do
        name=$(basename "$input" .in)
        for number in "${!codecs[@]}"; do
            codec=${codecs[$number]}
            echo "INSERT INTO blobs(name, codec, number, level, input, stored)"
            echo "  VALUES('$name', '$codec', $number, 0, readfile('$input'), readfile('$golden/$name.$codec'));"
        done
    done
} >golden.sql
if ! run setup ".read golden.sql"; then
    fail "setup: $(cat setup.err)"
fi
# The golden files of the empty input for the codecs that store none are empty:
# those two rows are the refusal's, checked below, and leave the table.
expect_rows golden.empty-input "huffman-block|rle" \
    "SELECT group_concat(codec, '|') FROM (SELECT codec FROM blobs WHERE length(input) = 0 AND length(stored) = 0
       ORDER BY codec);" \
    "DELETE FROM blobs WHERE length(input) = 0 AND length(stored) = 0;"
for codec in rle huffman-block; do
    expect_error "compress.empty.$codec" "orvane_compress: invalid argument ($codec): $codec has no stored form of empty input" \
        "SELECT orvane_compress(x'', '$codec');"
done

# The forms the tool writes: a fresh input at every LZ77 level and each
# codec's default, each checked byte for byte against orvane_compress.
if [[ -n $tool && -x $tool ]]; then
    for input in "$golden"/*.in; do cat "$input"; done >fresh.in
    printf 'tool-written forms of %s\n' "$(seq 1 400)" >>fresh.in
    sql=""
    for number in "${!codecs[@]}"; do
        codec=${codecs[$number]}
        "$tool" --raw -m "$codec" -c fresh.in >"fresh.$codec" || fail "tool: orvane --raw -m $codec failed"
        sql+="INSERT INTO blobs(name, codec, number, level, input, stored)
                VALUES('fresh', '$codec', $number, 0, readfile('fresh.in'), readfile('fresh.$codec'));"
    done
    for level in 1 2 3 4 5 6 7 8 9; do
        "$tool" --raw -m lz "-$level" -c fresh.in >"fresh.lz$level" || fail "tool: orvane --raw -m lz -$level failed"
        sql+="INSERT INTO blobs(name, codec, number, level, input, stored)
                VALUES('fresh', 'lz', 4, $level, readfile('fresh.in'), readfile('fresh.lz$level'));"
    done
    run tool.setup "$sql" || fail "tool.setup: $(cat tool.setup.err)"
fi

# Every codec is in the table.
expect_rows golden.codecs "$(IFS='|'; echo "${codecs[*]}")" \
    "SELECT group_concat(codec, '|') FROM (SELECT DISTINCT codec FROM blobs ORDER BY number);"

# Each row read back by name and by number, its size from the header, and
# written again byte for byte: any row printed is a fault.
expect_rows golden.read "" \
    "SELECT name, codec, level, 'read' FROM blobs
       WHERE orvane_decompress(stored, codec) IS NOT input OR orvane_decompress(stored, number) IS NOT input
          OR orvane_decompress(stored, upper(codec)) IS NOT input
          OR orvane_decompress(stored, codec, length(input)) IS NOT input
          OR orvane_decoded_size(stored, codec) IS NOT length(input)
          OR typeof(orvane_decompress(stored, codec)) != 'blob';" \
    "SELECT name, codec, level, 'written' FROM blobs
       WHERE orvane_compress(input, codec, level) IS NOT stored OR orvane_compress(input, number, level) IS NOT stored
          OR (level = 0 AND orvane_compress(input, codec) IS NOT stored);"
# orvane_identify chooses a codec that gives the row's content back, or none;
# orvane_candidates lists the row's own codec with the content's size.
expect_rows golden.identify "" \
    "SELECT name, codec, level, orvane_identify(stored) FROM blobs
       WHERE orvane_identify(stored) IS NOT NULL
         AND orvane_decompress(stored, orvane_identify(stored)) IS NOT input;" \
    "SELECT name, codec, level, orvane_candidates(stored) FROM blobs
       WHERE NOT EXISTS (SELECT 1 FROM json_each(orvane_candidates(stored))
                          WHERE json_extract(value, '$.codec') = codec
                            AND json_extract(value, '$.decoded_size') = length(input)
                            AND json_extract(value, '$.exact') = (level = 0 OR level = 6));"

# orvane_identify's answer is the tool's -m auto answer, for every row.
if [[ -n $tool && -x $tool ]]; then
    run identify.list "SELECT id || ' ' || coalesce(orvane_identify(stored), 'none') FROM blobs;" ||
        fail "identify.list: $(cat identify.list.err)"
    mismatches=0
    while read -r id answer; do
        run "identify.$id" "SELECT writefile('blob.$id', stored) FROM blobs WHERE id = $id;"
        tool_answer=$("$tool" --raw -m auto -d -v -c "blob.$id" 2>&1 >/dev/null |
                      sed -n 's/.*identified as a stored form of \([a-z-]*\).*/\1/p')
        if [[ ${tool_answer:-none} != "$answer" ]]; then
            fail "identify: row $id: orvane_identify says $answer, the tool ${tool_answer:-none}"
            mismatches=$((mismatches + 1))
        fi
    done <identify.list.out
    [[ $mismatches -eq 0 ]] && pass
fi

# --- damaged rows: each one an SQL error with the library's message, never a
# value. Each case: a name, the codec to read with, the blob as an expression
# over the stored form `s` of the given row, and the error it gives.
damaged=(
    # name               row   codec          blob                                      error
    "truncated.rle       runs  rle            substr(s, 1, length(s) - 1)               truncated input (rle)"
    "truncated.huffman   text  huffman        substr(s, 1, length(s) - 1)               truncated input (huffman)"
    "truncated.hblock    text  huffman-block  substr(s, 1, length(s) - 1)               corrupt stored form (huffman-block)"
    "truncated.sf        text  shannon-fano   substr(s, 1, length(s) - 1)               corrupt stored form (shannon-fano)"
    "truncated.lz        text  lz             substr(s, 1, length(s) - 1)               truncated input (lz)"
    "truncated.rice      text  rice           substr(s, 1, length(s) - 1)               truncated input (rice)"
    "halved.lz           text  lz             substr(s, 1, length(s) / 2)               truncated input (lz)"
    "flipped.huffman     text  huffman        substr(s, 1, 4) || x'5a' || substr(s, 6)  corrupt stored form (huffman)"
    "flipped.hblock      text  huffman-block  substr(s, 1, 4) || x'5a' || substr(s, 6)  corrupt stored form (huffman-block)"
    "flipped.sf          text  shannon-fano   substr(s, 1, 4) || x'5a' || substr(s, 6)  corrupt stored form (shannon-fano)"
    "flipped.lz          text  lz             substr(s, 1, 4) || x'5a' || substr(s, 6)  corrupt stored form (lz)"
    "flipped.rice        text  rice           substr(s, 1, 4) || x'5a' || substr(s, 6)  corrupt stored form (rice)"
    "extra.lz            text  lz             s || x'00'                                truncated input (lz)"
    "extra.huffman       text  huffman        s || x'00'                                corrupt stored form (huffman)"
    "wrong.lz-as-rice    text  rice           s                                         truncated input (rice)"
    "wrong.rice-as-hblock text huffman-block  s                                         corrupt stored form (huffman-block)"
    "wrong.huffman-as-sf text  shannon-fano   s                                         truncated input (shannon-fano)"
    "empty.rle           text  rle            x''                                       truncated input (rle)"
    "empty.huffman       text  huffman        x''                                       truncated input (huffman)"
    "empty.hblock        text  huffman-block  x''                                       truncated input (huffman-block)"
    "empty.sf            text  shannon-fano   x''                                       truncated input (shannon-fano)"
    "empty.lz            text  lz             x''                                       truncated input (lz)"
    "empty.rice          text  rice           x''                                       truncated input (rice)"
)
for case in "${damaged[@]}"; do
    read -r name row codec rest <<<"$case"
    blob=${rest%%  *}
    message=${rest##*  }
    # The row's own codec is the one in the name, for the wrong-codec cases the
    # one before "-as-".
    source=${name#*.}
    source=${source%%-as-*}
    case $source in
        hblock|*-as-hblock) source=huffman-block ;;
        sf) source=shannon-fano ;;
    esac
    run "damaged.setup.$name" "WITH t(s) AS (SELECT stored FROM blobs WHERE name = '$row' AND codec = '$source')
                               INSERT INTO blobs(name, codec, number, level, input, stored)
                               SELECT 'damaged.$name', '$codec', -1, 0, NULL, $blob FROM t;" ||
        fail "damaged.setup.$name: $(cat "damaged.setup.$name.err")"
    expect_error "damaged.$name" "orvane_decompress: $message" \
        "SELECT hex(orvane_decompress(stored, codec)) FROM blobs WHERE name = 'damaged.$name';"
    # Only a header is read for the size: an empty blob has none.
    if [[ $name == empty.* ]]; then
        expect_error "damaged.size.$name" "orvane_decoded_size: $message" \
            "SELECT orvane_decoded_size(stored, codec) FROM blobs WHERE name = 'damaged.$name';"
    fi
done
# A query over the whole table stops at the first damaged row with its error.
expect_error damaged.table "orvane_decompress: " \
    "SELECT count(orvane_decompress(stored, codec)) FROM blobs;"

# --- a codec that is none, and arguments of the wrong kind
expect_error codec.unknown "orvane_decompress: unknown codec 'xyz' (a name: rle, huffman, huffman-block, shannon-fano, lz, rice; or a number 0-5)" \
    "SELECT orvane_decompress(stored, 'xyz') FROM blobs LIMIT 1;"
expect_error codec.number "orvane_compress: unknown codec 6" "SELECT orvane_compress(x'00', 6);"

# --- the connection's length limit: a result past it is "too big"
expect_error limit.decompress "past the length limit (1000 bytes)" \
    ".limit length 1000" "SELECT orvane_decompress(stored, 'lz') FROM blobs WHERE name = 'runs' AND codec = 'lz';"
expect_error limit.decompress.rle "past the length limit (1000 bytes)" \
    ".limit length 1000" "SELECT orvane_decompress(stored, 'rle') FROM blobs WHERE name = 'runs' AND codec = 'rle';"
expect_error limit.identify "orvane_identify: " \
    ".limit length 1000" "SELECT orvane_identify(stored) FROM blobs WHERE name = 'runs' AND codec = 'lz';"
# The bound of 6000 bytes of runs passes a limit of 6000, the form itself not:
# only the form's own length counts. The text's RLE form is 6001 bytes.
expect_rows limit.compress.bound "54" \
    ".limit length 6000" "SELECT length(orvane_compress(input, 'lz')) FROM blobs WHERE name = 'runs' AND codec = 'lz';"
expect_error limit.compress "orvane_compress: the rle stored form of 6000 bytes is longer than the length limit (6000 bytes)" \
    ".limit length 6000" "SELECT orvane_compress(input, 'rle') FROM blobs WHERE name = 'text' AND codec = 'rle';"
expect_rows limit.exact "6000" \
    ".limit length 6000" "SELECT length(orvane_decompress(stored, codec)) FROM blobs WHERE name = 'text' AND codec = 'lz';"

# --- determinism: an index and a generated column over the functions, used
# after the database is opened again (trusted_schema off: innocuous functions
# only in the schema)
expect_rows schema.create "" \
    "PRAGMA trusted_schema = OFF;" \
    "CREATE TABLE docs(id INTEGER PRIMARY KEY, packed BLOB,
                       body BLOB GENERATED ALWAYS AS (orvane_decompress(packed, 'lz')) VIRTUAL,
                       size INTEGER GENERATED ALWAYS AS (orvane_decoded_size(packed, 4)) STORED);" \
    "CREATE INDEX docs_by_codec ON docs(orvane_identify(packed));" \
    "CREATE INDEX docs_by_body ON docs(orvane_decompress(packed, 'lz'));" \
    "INSERT INTO docs(packed) SELECT stored FROM blobs WHERE codec = 'lz' AND name NOT LIKE 'damaged.%';"
expect_rows schema.use "1|6000|1
0" \
    "PRAGMA trusted_schema = OFF;" \
    "SELECT count(*), max(size), sum(body = (SELECT input FROM blobs WHERE name = 'text' AND codec = 'lz'))
       FROM docs WHERE orvane_identify(packed) = 'lz' AND size = 6000
         AND orvane_decompress(packed, 'lz') = (SELECT input FROM blobs WHERE name = 'text' AND codec = 'lz');" \
    "SELECT count(*) FROM docs WHERE size != length(body);"
if run schema.plan "EXPLAIN QUERY PLAN SELECT id FROM docs WHERE orvane_identify(packed) = 'lz';" &&
    grep -q 'USING INDEX docs_by_codec' schema.plan.out; then
    pass
else
    fail "schema.plan: the index over orvane_identify is not used: $(cat schema.plan.out schema.plan.err)"
fi
# A damaged form cannot enter the table: the index computes it at once.
expect_error schema.damaged "orvane_decompress: truncated input (lz)" \
    "INSERT INTO docs(packed) VALUES (x'0102');"

# --- NULL in, NULL out
expect_rows null "1|1|1|1|1|1|1|1|1" \
    "SELECT orvane_compress(NULL, 'lz') IS NULL, orvane_compress(x'00', NULL) IS NULL,
            orvane_compress(x'00', 'lz', NULL) IS NULL, orvane_decompress(NULL, 'lz') IS NULL,
            orvane_decompress(x'00', NULL) IS NULL, orvane_decompress(x'00', 'lz', NULL) IS NULL,
            orvane_decoded_size(NULL, 4) IS NULL, orvane_identify(NULL) IS NULL, orvane_candidates(NULL) IS NULL;"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
