"""The stored-form functions: round trips, the bytes of the C library and of
the tool, buffer-protocol inputs, and errors and limits as tables."""

from __future__ import annotations

import array
import mmap
import pickle
import random
import subprocess

import pytest

import orvane
from conftest import DATA, sample_inputs

INPUTS = sample_inputs()
# Codecs whose stored forms hold no empty input.
NO_EMPTY_FORM = {"rle", "huffman-block"}


def all_levels(codec: str) -> list[int]:
    lo, hi, _ = orvane.codec_levels(codec)
    return [0] + list(range(lo, hi + 1)) if hi else [0]


CODEC_LEVELS = [(codec, level) for codec in orvane.CODECS for level in all_levels(codec)]


@pytest.mark.parametrize("codec,level", CODEC_LEVELS)
def test_round_trip_every_codec_and_level(codec: str, level: int) -> None:
    for name, data in INPUTS.items():
        blob = orvane.compress(data, codec, level)
        assert len(blob) <= orvane.compress_bound(codec, len(data)), name
        assert orvane.decoded_size(blob, codec) == len(data), name
        assert orvane.decompress(blob, codec) == data, name
        assert orvane.decompress(blob, orvane.codec_number(codec), max_size=len(data)) == data, name
        out = bytearray(len(data) + 7)
        assert orvane.decompress_into(blob, codec, out) == len(data), name
        assert out[: len(data)] == data, name


def test_levels_change_lz_bytes_but_not_content() -> None:
    text = INPUTS["text"]
    sizes = {level: len(orvane.compress(text, "lz", level)) for level in (1, 9)}
    assert sizes[9] < sizes[1]
    assert orvane.compress(text, "lz", 0) == orvane.compress(text, "lz", orvane.codec_levels("lz").default)


def golden_cases() -> list[tuple[str, str]]:
    return [(p.stem, codec) for p in sorted((DATA / "golden").glob("*.in")) for codec in orvane.CODECS]


@pytest.mark.parametrize("stem,codec", golden_cases())
def test_golden_vectors(stem: str, codec: str) -> None:
    data = (DATA / "golden" / f"{stem}.in").read_bytes()
    expected = (DATA / "golden" / f"{stem}.{codec}").read_bytes()
    if not data and codec in NO_EMPTY_FORM:
        # The committed file is empty: the codec has no stored form of nothing.
        assert expected == b""
        with pytest.raises(ValueError, match="empty"):
            orvane.compress(data, codec)
        return
    assert orvane.compress(data, codec) == expected
    assert orvane.decompress(expected, codec) == data


@pytest.mark.parametrize("level", [0, 1, 6, 9])
@pytest.mark.parametrize("sample", ["words.txt", "bitmap.raw", "signal.i32"])
def test_bytes_equal_the_tools(tool: str, sample: str, level: int) -> None:
    path = DATA / "samples" / sample
    args = [tool, "--raw", "-m", "lz", "-c", str(path)]
    if level:
        args.insert(4, f"-{level}")
    expected = subprocess.run(args, check=True, capture_output=True).stdout
    assert orvane.compress(path.read_bytes(), "lz", level) == expected


def test_container_bytes_equal_the_tools(tool: str) -> None:
    path = DATA / "samples" / "words.txt"
    expected = subprocess.run([tool, "-c", "-T", "1", str(path)], check=True, capture_output=True).stdout
    assert orvane.container_compress(path.read_bytes()) == expected
    chained = subprocess.run([tool, "-c", "-T", "1", "-m", "lz+huffman-block", "-9", "--frame-size", "4K", str(path)],
                             check=True, capture_output=True).stdout
    assert orvane.container_compress(path.read_bytes(), "lz+huffman-block", 9, frame_size=4096) == chained
    # The defaults at another level, and one codec alone, as the tool writes them.
    for args, options in ((["-9"], {"level": 9}), (["-m", "lz"], {"codec": "lz"}),
                          (["-m", "rle"], {"codec": "rle"}), (["-m", "lz", "-3"], {"codec": "lz", "level": 3})):
        written = subprocess.run([tool, "-c", "-T", "1", *args, str(path)], check=True, capture_output=True).stdout
        assert orvane.container_compress(path.read_bytes(), **options) == written, args


def buffer_kinds(data: bytes):
    yield "bytes", data
    yield "bytearray", bytearray(data)
    yield "memoryview", memoryview(data)
    yield "memoryview slice", memoryview(b"xx" + data + b"yy")[2:-2]
    yield "array", array.array("B", data)
    m = mmap.mmap(-1, len(data))
    m.write(data)
    yield "mmap", m
    try:
        import numpy
    except ImportError:
        return
    yield "numpy", numpy.frombuffer(data, dtype=numpy.uint8)
    if len(data) % 4 == 0:
        yield "numpy int32", numpy.frombuffer(data, dtype=numpy.int32)


def test_buffer_protocol_inputs() -> None:
    data = INPUTS["int32"]
    blob = orvane.compress(data, "rice")
    for kind, given in buffer_kinds(data):
        assert orvane.compress(given, "rice") == blob, kind
    for kind, given in buffer_kinds(blob):
        assert orvane.decompress(given, "rice") == data, kind
        assert orvane.decoded_size(given, "rice") == len(data), kind
        assert orvane.identify_codec(given) == "rice", kind


def test_decompress_into_writable_buffers() -> None:
    data = INPUTS["text"]
    blob = orvane.compress(data, "huffman")
    targets = [bytearray(len(data)), memoryview(bytearray(len(data))), array.array("B", bytes(len(data))),
               mmap.mmap(-1, len(data))]
    for target in targets:
        assert orvane.decompress_into(blob, "huffman", target) == len(data)
        assert bytes(target) == data
    with pytest.raises(TypeError, match="writable"):
        orvane.decompress_into(blob, "huffman", bytes(len(data)))  # read-only


def test_non_contiguous_input_is_refused() -> None:
    numpy = pytest.importorskip("numpy")
    strided = numpy.arange(100, dtype=numpy.uint8)[::2]
    with pytest.raises((BufferError, ValueError)):
        orvane.compress(strided, "lz")


# ------------------------------------------------------------------ codecs by name and number


def test_codecs_by_name_and_number() -> None:
    assert orvane.CODECS == ("rle", "huffman", "huffman-block", "shannon-fano", "lz", "rice")
    for number, name in enumerate(orvane.CODECS):
        assert orvane.codec_name(number) == name
        assert orvane.codec_name(name) == name
        assert orvane.codec_number(name) == number
        assert orvane.codec_number(number) == number
    assert orvane.codec_levels("lz") == (1, 9, 6)
    assert orvane.codec_levels(0) == orvane.Levels(0, 0, 0)


BAD_CODECS = [
    ("zstd", orvane.UnknownCodecError, "unknown codec 'zstd'"),
    ("LZ", orvane.UnknownCodecError, "unknown codec"),
    ("", orvane.UnknownCodecError, "unknown codec"),
    (6, orvane.UnknownCodecError, "names no codec"),
    (-1, orvane.UnknownCodecError, "names no codec"),
    (2**70, orvane.UnknownCodecError, "names no codec"),
    (4.0, TypeError, "codec must be"),
    (True, TypeError, "codec must be"),
    (None, TypeError, "codec must be"),
    (b"lz", TypeError, "codec must be"),
]


@pytest.mark.parametrize("codec,error,text", BAD_CODECS)
def test_bad_codecs(codec, error, text) -> None:
    for call in (lambda: orvane.compress(b"abc", codec), lambda: orvane.decompress(b"abc", codec),
                 lambda: orvane.codec_number(codec), lambda: orvane.codec_levels(codec)):
        with pytest.raises(error, match=text):
            call()
    if error is orvane.UnknownCodecError:
        with pytest.raises(ValueError):  # an orvane.Error is a ValueError
            orvane.codec_name(codec)


BAD_LEVELS = [("rle", 1, "takes no levels"), ("rice", 9, "takes no levels"), ("lz", 10, "out of range"),
              ("lz", -1, "out of range"), ("huffman", -3, "takes no levels")]


@pytest.mark.parametrize("codec,level,text", BAD_LEVELS)
def test_levels_a_codec_does_not_take(codec: str, level: int, text: str) -> None:
    with pytest.raises(ValueError, match=text) as raised:
        orvane.compress(b"abcabc", codec, level)
    assert not isinstance(raised.value, orvane.Error)


def test_bad_argument_types() -> None:
    with pytest.raises(TypeError):
        orvane.compress("text", "lz")
    with pytest.raises(TypeError):
        orvane.compress(b"x", "lz", "9")
    with pytest.raises(TypeError):
        orvane.decompress(b"x", "lz", max_size="10")
    with pytest.raises(ValueError, match="negative"):
        orvane.decompress(b"x", "lz", max_size=-1)
    with pytest.raises(ValueError, match="negative"):
        orvane.compress_bound("lz", -1)


# ------------------------------------------------------------------ damaged forms and limits


def damaged_cases() -> list[tuple[str, str, bytes, type]]:
    text = INPUTS["text"]
    cases = []
    for codec in orvane.CODECS:
        blob = orvane.compress(text, codec)
        if codec != "rle":  # RLE's grammar reads almost any bytes, its halves too
            cases.append((codec, "cut to half", blob[: len(blob) // 2],
                          (orvane.TruncatedError, orvane.CorruptError)))
        cases.append((codec, "a byte more", blob + b"\0", (orvane.CorruptError, orvane.TruncatedError)))
    cases.append(("lz", "empty", b"", (orvane.TruncatedError, orvane.CorruptError)))
    cases.append(("huffman", "no magic", b"HUFX" + bytes(20), (orvane.CorruptError, orvane.TruncatedError)))
    return cases


@pytest.mark.parametrize("codec,what,blob,errors", damaged_cases(), ids=lambda v: v if isinstance(v, str) else "")
def test_damaged_forms_are_refused(codec: str, what: str, blob: bytes, errors) -> None:
    with pytest.raises(errors) as raised:
        orvane.decompress(blob, codec)
    error = raised.value
    assert isinstance(error, orvane.Error) and isinstance(error, ValueError)
    assert error.code in (1, 2) and error.name in ("corrupt stored form", "truncated input")
    out = bytearray(len(INPUTS["text"]))
    with pytest.raises(errors):
        orvane.decompress_into(blob, codec, out)


@pytest.mark.parametrize("codec", orvane.CODECS)
def test_decode_limit_is_checked_before_decoding(codec: str) -> None:
    data = INPUTS["zeros"] if codec != "rice" else INPUTS["int32"]
    blob = orvane.compress(data, codec)
    assert orvane.decompress(blob, codec, max_size=len(data)) == data
    with pytest.raises(orvane.LimitError, match="max_size") as raised:
        orvane.decompress(blob, codec, max_size=len(data) - 1)
    assert raised.value.code == 4
    with pytest.raises(orvane.DestinationTooSmallError) as small:
        orvane.decompress_into(blob, codec, bytearray(len(data) - 1))
    assert small.value.code == 3


def test_the_limit_is_checked_before_anything_is_allocated() -> None:
    import tracemalloc

    # An LZ77 form that holds up as one of 4 GiB, and a real one of 1 MiB.
    huge = bytes.fromhex("FF FF FF FF 00 61 00 8F FF FF FF 7E 01")
    real = orvane.compress(bytes(1 << 20), "lz")
    assert orvane.decoded_size(huge, "lz") == (1 << 32) - 1
    tracemalloc.start()
    try:
        for blob, limit in ((huge, 1 << 20), (real, (1 << 20) - 1)):
            tracemalloc.reset_peak()
            with pytest.raises(orvane.LimitError):
                orvane.decompress(blob, "lz", max_size=limit)
            assert tracemalloc.get_traced_memory()[1] < 64 * 1024
    finally:
        tracemalloc.stop()


def test_compress_bound_limits() -> None:
    assert orvane.compress_bound("lz", 0) > 0
    assert orvane.compress_bound("rle", 1000) >= 1000
    with pytest.raises(orvane.LimitError):
        orvane.compress_bound("lz", 1 << 40)


def test_empty_input_without_a_stored_form() -> None:
    for codec in orvane.CODECS:
        if codec in NO_EMPTY_FORM:
            with pytest.raises(ValueError, match="empty"):
                orvane.compress(b"", codec)
        else:
            assert orvane.decompress(orvane.compress(b"", codec), codec) == b""


# ------------------------------------------------------------------ identification


def test_identify_lists_the_codec_that_wrote_a_blob() -> None:
    for codec in orvane.CODECS:
        blob = orvane.compress(INPUTS["text"], codec)
        candidates = orvane.identify(blob)
        assert all(isinstance(c, orvane.Candidate) for c in candidates)
        mine = [c for c in candidates if c.codec == codec]
        assert mine and mine[0].exact and mine[0].decoded_size == len(INPUTS["text"])
        assert orvane.identify_codec(blob) == codec


def test_identify_refusals() -> None:
    with pytest.raises(orvane.CorruptError):
        orvane.identify_codec(b"\xff")
    assert orvane.identify(b"") == [] or all(not c.exact or c.decoded_size == 0 for c in orvane.identify(b""))
    big = orvane.compress(INPUTS["zeros"], "lz")
    assert [c for c in orvane.identify(big, max_size=100) if c.codec == "lz"] == []
    with pytest.raises(orvane.LimitError):
        orvane.identify_codec(big, max_size=100)


def test_ambiguous_blob() -> None:
    # An LZ77 form at level 9 (which only parses: its encoder at the default
    # level writes other bytes) that is also an exact RLE stream of other
    # content: the rule refuses to choose.
    for seed in range(200):
        rng = random.Random(seed)
        data = bytes(rng.choice(b"etaoin shrdlu") for _ in range(257 + 256 * (seed % 8)))
        blob = orvane.compress(data, "lz", 9)
        found = {c.codec: c for c in orvane.identify(blob)}
        if "rle" in found and found["rle"].exact and "lz" in found and not found["lz"].exact:
            break
    else:
        pytest.fail("no fixture: no level-9 LZ77 form that is also an exact RLE stream")
    with pytest.raises(orvane.AmbiguousError) as raised:
        orvane.identify_codec(blob)
    assert raised.value.code == 15 and raised.value.name
    assert orvane.decompress(blob, "lz") == data  # the caller names the codec


# ------------------------------------------------------------------ exceptions


ERROR_CLASSES = [
    (orvane.CorruptError, 1), (orvane.TruncatedError, 2), (orvane.DestinationTooSmallError, 3),
    (orvane.LimitError, 4), (orvane.UnknownCodecError, 5), (orvane.NotContainerError, 8),
    (orvane.UnsupportedVersionError, 9), (orvane.ChecksumError, 10), (orvane.FrameOrderError, 11),
    (orvane.OverBudgetError, 12), (orvane.TrailingDataError, 13), (orvane.AmbiguousError, 15),
]


@pytest.mark.parametrize("cls,code", ERROR_CLASSES)
def test_error_classes_carry_code_and_name(cls, code: int) -> None:
    assert issubclass(cls, orvane.Error) and issubclass(cls, ValueError)
    assert cls.code == code and cls.name and cls.name != orvane.Error.name
    error = cls("frame 2 (offset 1040): what happened")
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is cls
    assert (again.code, again.name, again.message, str(again)) == (code, cls.name, error.message, str(error))


def test_raised_errors_pickle_with_their_message() -> None:
    try:
        orvane.decompress(b"\x01\x02", "huffman")
    except orvane.Error as error:
        raised = error
    again = pickle.loads(pickle.dumps(raised))
    assert type(again) is type(raised) and again.code == raised.code and str(again) == str(raised)


def test_version() -> None:
    header = (DATA.parent.parent / "include" / "orvane" / "orvane.h").read_text()
    assert f'#define ORVANE_VERSION_STRING "{orvane.__version__}"' in header
    assert orvane.library_version() == orvane.__version__
