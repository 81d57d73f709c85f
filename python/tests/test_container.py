"""The container in memory: one-shot round trips, options, damaged input."""

from __future__ import annotations

import random
import struct

import pytest

import orvane
from conftest import sample_inputs

INPUTS = sample_inputs()
TEXT = INPUTS["text"] * 5


CONTAINER_OPTIONS = [
    {},
    {"codec": "rle"},
    {"codec": 5},
    {"codec": "lz", "level": 1},
    {"codec": "lz+huffman-block", "level": 9},
    {"codec": ["rle", "lz"]},
    {"codec": "rle+huffman"},
    {"codec": "lz", "chain": "huffman"},
    {"chain": ["huffman-block"]},
    {"frame_size": 1024},
    {"frame_size": 4096, "threads": 2},
    {"threads": -1},
    {"memory": 1 << 20, "frame_size": 16384},
]


@pytest.mark.parametrize("options", CONTAINER_OPTIONS, ids=repr)
def test_container_round_trip(options: dict) -> None:
    for name, data in INPUTS.items() | {("text x5", TEXT), ("empty", b"")}:
        stored = orvane.container_compress(data, **options)
        assert orvane.is_container(stored), name
        assert stored.startswith(orvane.CONTAINER_MAGIC)
        assert orvane.container_decompress(stored) == data, name
        assert orvane.container_decompress(stored, threads=2, max_size=len(data)) == data, name


def test_default_codec_is_the_librarys() -> None:
    # codec=None is what orvane_container_options_init names (byte 5 of the
    # file header is the codec, the nibbles of bytes 6 and 7 the chain after
    # it, each id + 1), not a name written into the package; the same codecs
    # named explicitly, at some level, give the same bytes.
    stored = orvane.container_compress(TEXT)
    names = [orvane.codec_name(stored[5])]
    for nibble in (stored[6] & 15, stored[6] >> 4, stored[7] & 15):
        if nibble == 0:
            break
        names.append(orvane.codec_name(nibble - 1))
    assert all(name in orvane.CODECS for name in names)
    chain = "+".join(names)
    assert any(stored == orvane.container_compress(TEXT, chain, level) for level in range(10))
    # A codec named alone is that codec alone, not the defaults' chain.
    alone = orvane.container_compress(TEXT, names[0])
    assert alone[4] == 2 and alone[6] == 0


def test_threads_do_not_change_the_bytes() -> None:
    one = orvane.container_compress(TEXT, "lz", frame_size=4096)
    assert orvane.container_compress(TEXT, "lz", frame_size=4096, threads=3) == one


def test_concatenated_containers() -> None:
    a = orvane.container_compress(b"first " * 1000, "rle")
    b = orvane.container_compress(b"second " * 1000, "lz")
    assert orvane.container_decompress(a + b) == b"first " * 1000 + b"second " * 1000


BAD_OPTIONS = [
    ({"codec": "lz+"}, orvane.UnknownCodecError),
    ({"codec": "lz+rle+rle+rle+rle"}, ValueError),
    ({"codec": "rle", "level": 3}, ValueError),
    ({"frame_size": 1000}, ValueError),
    ({"frame_size": 1026}, ValueError),
    ({"frame_size": 1 << 27}, ValueError),
    ({"threads": -2}, ValueError),
    ({"memory": 1000}, ValueError),
    ({"codec": 3.5}, TypeError),
    ({"frame_size": "4K"}, TypeError),
]


@pytest.mark.parametrize("options,error", BAD_OPTIONS, ids=repr)
def test_bad_container_options(options: dict, error: type) -> None:
    with pytest.raises(error):
        orvane.container_compress(b"abc", **options)


def split_frames(stored: bytes) -> tuple[bytes, list[bytes], bytes]:
    """The file header, the frames (all but the last) and the rest of a container."""
    frames, offset = [], 12
    while True:
        content, stored_length = struct.unpack_from("<II", stored, offset)
        end = offset + 16 + (stored_length & 0x7FFFFFFF)
        if end + 24 >= len(stored):  # the last frame stays with the end mark
            return stored[:12], frames, stored[offset:]
        frames.append(stored[offset:end])
        offset = end


def damaged_containers() -> list[tuple[str, bytes, type]]:
    stored = orvane.container_compress(TEXT, "lz", frame_size=4096)
    flipped = bytearray(stored)
    flipped[40] ^= 0x10
    # Frames of equal content length, so that moving them keeps every length valid.
    header, frames, rest = split_frames(orvane.container_compress(TEXT, "huffman", frame_size=1024))
    other_header, other_frames, _ = split_frames(orvane.container_compress(TEXT[::-1], "huffman", frame_size=1024))
    return [
        ("empty", b"", orvane.NotContainerError),
        ("no magic", b"\x89ORX" + stored[4:], orvane.NotContainerError),
        ("bare stored form", orvane.compress(TEXT, "lz"), orvane.NotContainerError),
        ("cut", stored[:-5], orvane.TruncatedError),
        ("cut in a frame", stored[: len(stored) // 2], orvane.TruncatedError),
        ("end mark lost", stored[:-24], orvane.TruncatedError),
        ("a bit flipped", bytes(flipped), (orvane.ChecksumError, orvane.CorruptError)),
        ("version 7", stored[:4] + b"\x07" + stored[5:], orvane.UnsupportedVersionError),
        ("trailing bytes", stored + b"junk", orvane.TrailingDataError),
        ("frames swapped", header + frames[1] + frames[0] + b"".join(frames[2:]) + rest, orvane.FrameOrderError),
        ("a frame repeated", header + frames[0] + b"".join(frames) + rest, orvane.FrameOrderError),
        ("a frame left out", header + b"".join(frames[1:]) + rest, orvane.FrameOrderError),
        ("a frame of another", header + other_frames[0] + b"".join(frames[1:]) + rest,
         (orvane.ChecksumError, orvane.FrameOrderError)),
    ]


@pytest.mark.parametrize("what,data,error", damaged_containers(), ids=lambda v: v if isinstance(v, str) else "")
def test_damaged_containers(what: str, data: bytes, error) -> None:
    with pytest.raises(error) as raised:
        orvane.container_decompress(data)
    assert isinstance(raised.value, orvane.Error)
    assert str(raised.value)


def streamed_error(data: bytes) -> orvane.Error:
    reader = orvane.ContainerReader()
    try:
        reader.decompress(data)
        reader.decompress(b"")
        while not reader.eof:
            reader.flush()
    except orvane.Error as error:
        return error
    raise AssertionError("the streaming reader found nothing wrong")


@pytest.mark.parametrize("what,data,error", damaged_containers(), ids=lambda v: v if isinstance(v, str) else "")
def test_one_shot_names_the_problem_the_stream_does(what: str, data: bytes, error) -> None:
    # The same first problem, in the same words, whichever way the input is read.
    streamed = streamed_error(data)
    with pytest.raises(orvane.Error) as raised:
        orvane.container_decompress(data)
    assert (type(raised.value), str(raised.value)) == (type(streamed), str(streamed))


def test_checksum_error_names_the_frame() -> None:
    stored = bytearray(orvane.container_compress(TEXT, "rle", frame_size=1024))
    stored[-100] ^= 1
    with pytest.raises(orvane.Error, match=r"frame \d+") as raised:
        orvane.container_decompress(bytes(stored))
    assert raised.value.code in (1, 10)


def test_frames_over_the_memory_budget() -> None:
    with pytest.raises(orvane.OverBudgetError) as raised:
        orvane.container_compress(TEXT, "lz", frame_size=1 << 20, memory=1 << 20)
    assert raised.value.code == 12


def test_container_size_limit() -> None:
    stored = orvane.container_compress(TEXT)
    with pytest.raises(orvane.LimitError, match="max_size"):
        orvane.container_decompress(stored, max_size=len(TEXT) - 1)


def test_random_garbage_after_magic_is_an_error_not_a_crash() -> None:
    rng = random.Random(99)
    for _ in range(300):
        data = orvane.CONTAINER_MAGIC + rng.randbytes(rng.randrange(0, 80))
        with pytest.raises(orvane.Error):
            orvane.container_decompress(data)


OUT_OF_MEMORY_SCRIPT = r"""
import resource, orvane
content = bytes(24 << 20)
stored = orvane.container_compress(content, "rle", frame_size=32 << 20)
with open("/proc/self/status") as status:
    size_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
# Room for the result, not for the reader's frame buffers as well.
resource.setrlimit(resource.RLIMIT_AS, ((size_kb << 10) + (40 << 20),) * 2)
try:
    orvane.container_decompress(stored)
except MemoryError as error:
    assert not isinstance(error, orvane.Error)
    print("MemoryError:", error)
try:
    # An LZ77 form of 4 GiB, decoded with no limit: the result cannot be had.
    orvane.decompress(bytes.fromhex("FF FF FF FF 00 61 00 8F FF FF FF 7E 01"), "lz")
except MemoryError:
    print("MemoryError for the result")
"""


def test_out_of_memory_is_memory_error() -> None:
    import subprocess
    import sys

    run = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_SCRIPT], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("MemoryError: frame 1") and "out of memory" in lines[0]
    assert lines[1] == "MemoryError for the result"
