"""The extension through Python's sqlite3 module (Debian's /usr/bin/python3).

The module, the golden vectors and the version come from the environment:
ORVANE_SQLITE_MODULE (the path without its suffix), ORVANE_GOLDEN_DIR,
ORVANE_VERSION. The golden vectors are the library's own stored forms."""
import json
import os
import pathlib
import sqlite3

import pytest

MODULE = os.environ["ORVANE_SQLITE_MODULE"]
GOLDEN = pathlib.Path(os.environ["ORVANE_GOLDEN_DIR"])
VERSION = os.environ["ORVANE_VERSION"]
CODECS = ["rle", "huffman", "huffman-block", "shannon-fano", "lz", "rice"]
# The codecs that have no stored form of the empty input.
NO_EMPTY_FORM = {"rle", "huffman-block"}


def connect(path=":memory:"):
    conn = sqlite3.connect(path)
    conn.enable_load_extension(True)
    conn.load_extension(MODULE)
    conn.enable_load_extension(False)
    return conn


@pytest.fixture
def db():
    conn = connect()
    yield conn
    conn.close()


def one(conn, sql, *args):
    return conn.execute(sql, args).fetchone()[0]


def golden_rows():
    rows = []
    for source in sorted(GOLDEN.glob("*.in")):
        data = source.read_bytes()
        for number, codec in enumerate(CODECS):
            if not data and codec in NO_EMPTY_FORM:
                continue
            stored = (GOLDEN / f"{source.stem}.{codec}").read_bytes()
            rows.append(pytest.param(codec, number, data, stored, id=f"{source.stem}.{codec}"))
    return rows


def text_form(codec):
    return (GOLDEN / f"text.{codec}").read_bytes()


TEXT = (GOLDEN / "text.in").read_bytes()
RUNS = (GOLDEN / "runs.in").read_bytes()


def test_version(db):
    assert one(db, "SELECT orvane_version()") == VERSION


# --- the library's stored forms, both ways, by name and by number
@pytest.mark.parametrize("codec,number,data,stored", golden_rows())
def test_golden_forms(db, codec, number, data, stored):
    for name in (codec, number, codec.upper()):
        assert one(db, "SELECT orvane_compress(?, ?)", data, name) == stored
        assert one(db, "SELECT orvane_decompress(?, ?)", stored, name) == data
        assert one(db, "SELECT orvane_decoded_size(?, ?)", stored, name) == len(data)
    assert one(db, "SELECT orvane_compress(?, ?, 0)", data, codec) == stored
    # The content's own size is the tightest max_size that reads it.
    assert one(db, "SELECT orvane_decompress(?, ?, ?)", stored, codec, len(data)) == data
    # The row's codec among the candidates, with the content's size; exact
    # since the library's encoder wrote it at its default level.
    listed = json.loads(one(db, "SELECT orvane_candidates(?)", stored))
    assert {"codec": codec, "decoded_size": len(data), "exact": True} in listed
    # Whatever orvane_identify chooses gives the same content back.
    chosen = one(db, "SELECT orvane_identify(?)", stored)
    assert chosen is not None
    assert one(db, "SELECT orvane_decompress(?, ?)", stored, chosen) == data


def test_empty_content_is_an_empty_blob_not_null(db):
    for codec in set(CODECS) - NO_EMPTY_FORM:
        stored = one(db, "SELECT orvane_compress(x'', ?)", codec)
        assert stored == (GOLDEN / f"empty.{codec}").read_bytes()
        assert one(db, "SELECT orvane_decompress(?, ?)", stored, codec) == b""
        assert one(db, "SELECT typeof(orvane_decompress(?, ?))", stored, codec) == "blob"
    for codec in NO_EMPTY_FORM:
        with pytest.raises(sqlite3.OperationalError, match=f"{codec} has no stored form of empty input"):
            one(db, "SELECT orvane_compress(x'', ?)", codec)


def test_lz_levels(db):
    default = one(db, "SELECT orvane_compress(?, 'lz')", TEXT)
    sizes = {}
    for level in range(1, 10):
        stored = one(db, "SELECT orvane_compress(?, 'lz', ?)", TEXT, level)
        assert one(db, "SELECT orvane_decompress(?, 'lz')", stored) == TEXT
        sizes[level] = len(stored)
    # Level 6 is the default, byte for byte; 9 searches hardest.
    assert one(db, "SELECT orvane_compress(?, 'lz', 6)", TEXT) == default
    assert sizes[9] <= sizes[1]
    assert sizes[9] < sizes[1] or len(set(sizes.values())) == 1


@pytest.mark.parametrize(
    "codec,level,message",
    [
        ("lz", 10, "lz takes the levels 1 to 9, or 0 for its default"),
        ("lz", -1, "lz takes the levels 1 to 9, or 0 for its default"),
        ("lz", "6", "lz takes the levels 1 to 9, or 0 for its default"),
        ("lz", 6.0, "lz takes the levels 1 to 9, or 0 for its default"),
        ("rle", 1, "rle takes no level but 0, its one encoding"),
        ("rice", 9, "rice takes no level but 0, its one encoding"),
        ("huffman", 2**40, "huffman takes no level but 0, its one encoding"),
    ],
)
def test_levels_a_codec_does_not_take(db, codec, level, message):
    with pytest.raises(sqlite3.OperationalError, match=f"^orvane_compress: {message}$"):
        one(db, "SELECT orvane_compress(?, ?, ?)", TEXT, codec, level)


# --- codecs that are none, arguments of the wrong kind
NAMES = "a name: rle, huffman, huffman-block, shannon-fano, lz, rice; or a number 0-5"


@pytest.mark.parametrize(
    "codec,message",
    [
        ("xyz", f"unknown codec 'xyz' \\({NAMES}\\)"),
        ("", f"unknown codec '' \\({NAMES}\\)"),
        ("lz ", f"unknown codec 'lz ' \\({NAMES}\\)"),
        ("lz\0", "unknown codec 'lz'"),  # the NUL and what follows are not ignored
        ("4", "unknown codec '4'"),
        (6, f"unknown codec 6 \\({NAMES}\\)"),
        (-1, "unknown codec -1"),
        (2**62, f"unknown codec {2**62}"),
        (4.0, "the codec is a name"),
        (b"lz", "the codec is a name"),
    ],
)
@pytest.mark.parametrize(
    "call",
    ["orvane_compress(x'00', ?)", "orvane_decompress(x'00', ?)", "orvane_decoded_size(x'00', ?)"],
)
def test_unknown_codecs(db, call, codec, message):
    function = call.split("(")[0]
    with pytest.raises(sqlite3.OperationalError, match=f"^{function}: {message}"):
        one(db, f"SELECT {call}", codec)


@pytest.mark.parametrize("data", [1, 1.5])
@pytest.mark.parametrize(
    "call", ["orvane_compress(?, 'lz')", "orvane_decompress(?, 'lz')", "orvane_decoded_size(?, 'lz')",
             "orvane_identify(?)", "orvane_candidates(?)"]
)
def test_numbers_are_no_data(db, call, data):
    function = call.split("(")[0]
    with pytest.raises(sqlite3.OperationalError, match=f"^{function}: the data must be a blob or text, not a number$"):
        one(db, f"SELECT {call}", data)


# --- NULL in, NULL out, whichever argument it is
CALLS = [
    ("orvane_compress", [b"abc", "lz"]),
    ("orvane_compress", [b"abc", "lz", 9]),
    ("orvane_decompress", [None, "lz"]),
    ("orvane_decompress", [None, "lz", 10000]),
    ("orvane_decoded_size", [None, "lz"]),
    ("orvane_identify", [None]),
    ("orvane_candidates", [None]),
]


@pytest.mark.parametrize("function,args", CALLS)
def test_null_in_null_out(db, function, args):
    valid = list(args)
    if valid[0] is None:
        valid[0] = text_form("lz")
    marks = ", ".join("?" * len(valid))
    assert one(db, f"SELECT {function}({marks})", *valid) is not None
    for position in range(len(valid)):
        given = list(valid)
        given[position] = None
        assert one(db, f"SELECT {function}({marks})", *given) is None, position
    # NULL wins over an argument that is wrong as well.
    if len(valid) > 1:
        assert one(db, f"SELECT {function}(NULL, {', '.join(['?'] * (len(valid) - 1))})", *(["xyz"] * (len(valid) - 1))) is None


# --- text is its UTF-8 bytes, in any database encoding
@pytest.mark.parametrize("encoding", ["UTF-8", "UTF-16le", "UTF-16be"])
def test_text_is_its_utf8_bytes(encoding):
    conn = connect()
    conn.execute(f"PRAGMA encoding = '{encoding}'")
    conn.execute("CREATE TABLE t(x)")  # fixes the encoding
    assert one(conn, "PRAGMA encoding") == encoding
    word = "Grüße, 世界 " * 20
    utf8 = word.encode("utf-8")
    for codec in CODECS:
        assert one(conn, "SELECT orvane_compress(?, ?)", word, codec) == one(conn, "SELECT orvane_compress(?, ?)", utf8, codec)
        stored = one(conn, "SELECT orvane_compress(?, ?)", word, codec)
        assert one(conn, "SELECT orvane_decompress(?, ?)", stored, codec) == utf8
    # The codec's name as text in that encoding too.
    assert one(conn, "SELECT orvane_decompress(orvane_compress(?, 'shannon-fano'), 'SHANNON-FANO')", word) == utf8
    conn.close()


# --- damaged forms: an error with the library's message, never a value
DAMAGE = [
    # name, codec, blob, message
    ("truncated", "lz", text_form("lz")[:-1], "truncated input (lz)"),
    ("truncated", "huffman", text_form("huffman")[:-1], "truncated input (huffman)"),
    ("truncated", "rice", text_form("rice")[:-1], "truncated input (rice)"),
    ("truncated", "huffman-block", text_form("huffman-block")[:-1], "corrupt stored form (huffman-block)"),
    ("truncated", "shannon-fano", text_form("shannon-fano")[:-1], "corrupt stored form (shannon-fano)"),
    ("truncated", "rle", (GOLDEN / "runs.rle").read_bytes()[:-1], "truncated input (rle)"),
    ("header only", "lz", text_form("lz")[:4], "truncated input (lz)"),
    ("flipped", "lz", text_form("lz")[:4] + b"\x5a" + text_form("lz")[5:], "corrupt stored form (lz)"),
    ("flipped", "rice", text_form("rice")[:4] + b"\x5a" + text_form("rice")[5:], "corrupt stored form (rice)"),
    ("flipped", "huffman", text_form("huffman")[:4] + b"\x5a" + text_form("huffman")[5:], "corrupt stored form (huffman)"),
    ("trailing byte", "shannon-fano", text_form("shannon-fano") + b"\0", "corrupt stored form (shannon-fano)"),
    ("wrong codec", "rice", text_form("lz"), "truncated input (rice)"),
    ("wrong codec", "huffman-block", text_form("rice"), "corrupt stored form (huffman-block)"),
    ("empty", "rle", b"", "truncated input (rle)"),
    ("empty", "lz", b"", "truncated input (lz)"),
    ("empty", "huffman", b"", "truncated input (huffman)"),
]


@pytest.mark.parametrize("name,codec,blob,message", DAMAGE, ids=[f"{d[0]}.{d[1]}" for d in DAMAGE])
def test_damaged_forms(db, name, codec, blob, message):
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)")
    db.execute("INSERT INTO t(b) VALUES (?), (?)", (text_form(codec), blob))
    # The sound row reads; the damaged one stops the query with its error.
    assert one(db, "SELECT orvane_decompress(b, ?) FROM t WHERE id = 1", codec) == TEXT
    with pytest.raises(sqlite3.OperationalError, match=f"^orvane_decompress: {message.replace('(', '[(]').replace(')', '[)]')}$"):
        db.execute("SELECT orvane_decompress(b, ?) FROM t", (codec,)).fetchall()
    # No damaged form is identified as the codec it does not hold.
    assert one(db, "SELECT orvane_identify(b) FROM t WHERE id = 2") != codec


# --- limits: the connection's length limit and max_size
def test_max_size(db):
    stored = text_form("lz")
    assert one(db, "SELECT orvane_decompress(?, 'lz', ?)", stored, len(TEXT)) == TEXT
    assert one(db, "SELECT orvane_decompress(?, 'lz', ?)", stored, 2**62) == TEXT
    with pytest.raises(sqlite3.OperationalError,
                       match=r"^orvane_decompress: over a size limit \(lz\): content of 6000 bytes past max_size \(5999 bytes\)$"):
        one(db, "SELECT orvane_decompress(?, 'lz', ?)", stored, len(TEXT) - 1)
    for bad in (-1, "100", 1.5):
        with pytest.raises(sqlite3.OperationalError, match="max_size is a number of bytes, 0 or more"):
            one(db, "SELECT orvane_decompress(?, 'lz', ?)", stored, bad)
    # The empty content fits a max_size of 0.
    assert one(db, "SELECT orvane_decompress(orvane_compress(x'', 'lz'), 'lz', 0)") == b""


@pytest.mark.parametrize("codec", CODECS)
def test_length_limit_decompress(db, codec):
    # The runs' forms are all shorter than their content, so they pass the limit themselves.
    stored = (GOLDEN / f"runs.{codec}").read_bytes()
    db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, len(RUNS))
    assert one(db, "SELECT orvane_decompress(?, ?)", stored, codec) == RUNS
    db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, len(RUNS) - 1)
    with pytest.raises(sqlite3.DataError,
                       match=f"^orvane_decompress: over a size limit \\({codec}\\): content of 6000 bytes past the length limit \\(5999 bytes\\)$"):
        one(db, "SELECT orvane_decompress(?, ?)", stored, codec)
    # A max_size above the limit does not lift it.
    with pytest.raises(sqlite3.DataError, match="past the length limit"):
        one(db, "SELECT orvane_decompress(?, ?, ?)", stored, codec, 10**9)


def test_length_limit_compress(db):
    # The bound of 6000 bytes passes a limit of 6000; the form, 54 bytes, does not.
    db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, len(RUNS))
    assert one(db, "SELECT orvane_compress(?, 'lz')", RUNS) == (GOLDEN / "runs.lz").read_bytes()
    # A form exactly at the limit is given, one byte more is too big.
    form = text_form("rle")
    assert len(form) == len(TEXT) + 1
    db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, len(form))
    assert one(db, "SELECT orvane_compress(?, 'rle')", TEXT) == form
    db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, len(form) - 1)
    with pytest.raises(sqlite3.DataError,
                       match=r"^orvane_compress: the rle stored form of 6000 bytes is longer than the length limit \(6000 bytes\)$"):
        one(db, "SELECT orvane_compress(?, 'rle')", TEXT)


def test_length_limit_identify(db):
    stored = text_form("lz")
    assert one(db, "SELECT orvane_identify(?)", stored) == "lz"
    db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, len(TEXT) - 1)
    # Not "no codec": the reading past the limit could not be compared.
    with pytest.raises(sqlite3.DataError, match="^orvane_identify: over a size limit: "):
        one(db, "SELECT orvane_identify(?)", stored)
    # The candidates leave out the readings past the limit.
    assert all(c["decoded_size"] <= len(TEXT) - 1 for c in json.loads(one(db, "SELECT orvane_candidates(?)", stored)))


# --- identification
def test_identify_and_candidates(db):
    assert one(db, "SELECT orvane_identify(x'')") is None
    assert one(db, "SELECT orvane_candidates(x'')") == "[]"
    assert one(db, "SELECT orvane_identify(?)", b"\xff" * 3) is None
    listed = one(db, "SELECT orvane_candidates(?)", text_form("lz"))
    assert json.loads(listed) == [
        {"codec": c["codec"], "decoded_size": c["decoded_size"], "exact": c["exact"]} for c in json.loads(listed)
    ]
    assert {"codec": "lz", "decoded_size": 6000, "exact": True} in json.loads(listed)
    # SQLite's own JSON functions read it.
    assert one(db, "SELECT json_extract(value, '$.decoded_size') FROM json_each(orvane_candidates(?)) "
                   "WHERE json_extract(value, '$.codec') = 'lz'", text_form("lz")) == 6000
    # A form written at another LZ77 level parses, but is not exact.
    level1 = one(db, "SELECT orvane_compress(?, 'lz', 1)", TEXT)
    if level1 != text_form("lz"):
        entry = [c for c in json.loads(one(db, "SELECT orvane_candidates(?)", level1)) if c["codec"] == "lz"]
        assert entry == [{"codec": "lz", "decoded_size": 6000, "exact": False}]


# --- determinism: indexes and generated columns, in a schema that only
# innocuous functions may enter
def test_index_and_generated_column(tmp_path):
    path = tmp_path / "docs.sqlite"
    conn = connect(path)
    conn.execute("PRAGMA trusted_schema = OFF")
    conn.execute("""CREATE TABLE docs(id INTEGER PRIMARY KEY, packed BLOB,
                     body BLOB GENERATED ALWAYS AS (orvane_decompress(packed, 'lz')) VIRTUAL,
                     codec TEXT GENERATED ALWAYS AS (orvane_identify(packed)) STORED)""")
    conn.execute("CREATE INDEX docs_by_size ON docs(orvane_decoded_size(packed, 'lz'))")
    conn.execute("CREATE INDEX docs_by_body ON docs(orvane_decompress(packed, 4))")
    for source in sorted(GOLDEN.glob("*.in")):
        conn.execute("INSERT INTO docs(packed) VALUES (orvane_compress(?, 'lz', 9))", (source.read_bytes(),))
    conn.commit()
    conn.close()

    conn = connect(path)
    conn.execute("PRAGMA trusted_schema = OFF")
    plan = " ".join(row[3] for row in conn.execute(
        "EXPLAIN QUERY PLAN SELECT id FROM docs WHERE orvane_decoded_size(packed, 'lz') = 6000"))
    assert "USING INDEX docs_by_size" in plan
    ids = [row[0] for row in conn.execute("SELECT id FROM docs WHERE orvane_decoded_size(packed, 'lz') = 6000")]
    assert len(ids) == 4  # binary, int32, runs and text
    assert one(conn, "SELECT count(*) FROM docs WHERE body = ? AND codec IS NOT NULL", TEXT) == 1
    assert one(conn, "SELECT id FROM docs WHERE orvane_decompress(packed, 4) = ?", RUNS) in ids
    assert one(conn, "PRAGMA integrity_check") == "ok"
    # A damaged form cannot enter: the stored column and the indexes compute it.
    with pytest.raises(sqlite3.OperationalError, match="^orvane_decompress: truncated input \\(lz\\)$"):
        conn.execute("INSERT INTO docs(packed) VALUES (x'0102')")
    conn.close()


# The flag values of sqlite3.h, as pragma_function_list reports them.
SQLITE_DETERMINISTIC = 0x000000800
SQLITE_INNOCUOUS = 0x000200000


def test_functions_are_deterministic_and_innocuous(db):
    rows = db.execute("SELECT name, narg, flags FROM pragma_function_list WHERE name LIKE 'orvane_%'").fetchall()
    assert sorted((name, narg) for name, narg, _ in rows) == sorted([
        ("orvane_compress", 2), ("orvane_compress", 3), ("orvane_decompress", 2), ("orvane_decompress", 3),
        ("orvane_decoded_size", 2), ("orvane_identify", 1), ("orvane_candidates", 1), ("orvane_version", 0)])
    for name, narg, flags in rows:
        assert flags & SQLITE_DETERMINISTIC, (name, narg)
        assert flags & SQLITE_INNOCUOUS, (name, narg)


# --- out of memory: SQLITE_NOMEM (Python's MemoryError), no value, and the
# connection goes on. SQLite's hard heap limit fails the result's allocation;
# it holds for the whole process and is never raised again, hence a process
# of its own.
OUT_OF_MEMORY = r"""
import sqlite3, sys
conn = sqlite3.connect(":memory:")
conn.enable_load_extension(True)
conn.load_extension(sys.argv[1])
form = conn.execute("SELECT orvane_compress(zeroblob(64 << 20), 'lz')").fetchone()[0]
data = bytes(10 << 20)
conn.execute("PRAGMA hard_heap_limit = 16777216")
# The argument itself fits under the heap limit; the result's room does not.
assert conn.execute("SELECT length(?)", (data,)).fetchone()[0] == len(data)
for sql, arg in (("SELECT orvane_decompress(?, 'lz')", form), ("SELECT orvane_compress(?, 'rle')", data)):
    try:
        conn.execute(sql, (arg,)).fetchone()
        print("no error:", sql)
    except MemoryError:
        print("nomem")
print(conn.execute("SELECT orvane_decompress(orvane_compress('abc', 'lz'), 'lz')").fetchone()[0])
"""


def test_out_of_memory():
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, MODULE], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n") == ["nomem", "nomem", "b'abc'", ""]
