"""orvane.open in every mode, the incremental writer and reader, and damaged
files read through them."""

from __future__ import annotations

import io
import os
import subprocess
from pathlib import Path

import pytest

import orvane
from conftest import sample_inputs

INPUTS = sample_inputs()
CONTENT = INPUTS["text"] * 3 + INPUTS["random"] + INPUTS["zeros"]
LINES = "".join(f"line {i}: ünïcödé\n" for i in range(3000))


def test_writer_writes_the_one_shot_bytes() -> None:
    for options in ({}, {"codec": "rle"}, {"codec": "lz+huffman-block", "level": 9, "frame_size": 1024},
                    {"frame_size": 4096, "threads": 2}):
        writer = orvane.ContainerWriter(**options)
        pieces = [writer.compress(CONTENT[i : i + 999]) for i in range(0, len(CONTENT), 999)]
        pieces.append(writer.flush())
        assert b"".join(pieces) == orvane.container_compress(CONTENT, **options), options
        assert writer.finished and writer.info()["content_bytes"] == len(CONTENT)
        with pytest.raises(ValueError, match="finished"):
            writer.compress(b"more")


@pytest.mark.parametrize("piece", [1, 7, 4096, 1 << 20])
@pytest.mark.parametrize("max_length", [-1, 1, 1000])
def test_reader_in_pieces(piece: int, max_length: int) -> None:
    stored = orvane.container_compress(CONTENT[:50000], "lz", frame_size=1024)
    stored += orvane.container_compress(b"second container", "huffman")
    reader = orvane.ContainerReader()
    out = []
    for i in range(0, len(stored), piece):
        out.append(reader.decompress(stored[i : i + piece], max_length))
        while not reader.needs_input:
            out.append(reader.decompress(b"", max_length))
    while not reader.eof:
        out.append(reader.flush(max_length))
    assert max_length < 0 or max(map(len, out)) <= max_length
    assert b"".join(out) == CONTENT[:50000] + b"second container"
    assert reader.info()["containers"] == 2
    with pytest.raises(ValueError, match="ended"):
        reader.decompress(b"x")


def test_reader_delivers_content_before_the_damage_then_raises() -> None:
    stored = bytearray(orvane.container_compress(CONTENT, "rle", frame_size=1024))
    stored[len(stored) // 2] ^= 0x55
    reader = orvane.ContainerReader()
    good = reader.decompress(bytes(stored))
    assert 0 < len(good) < len(CONTENT) and CONTENT.startswith(good)
    with pytest.raises((orvane.ChecksumError, orvane.CorruptError, orvane.LimitError)) as raised:
        reader.decompress(b"")
    assert "frame" in str(raised.value)
    with pytest.raises(type(raised.value)):  # and stays failed
        reader.flush()


def test_reader_flush_finds_an_incomplete_container() -> None:
    stored = orvane.container_compress(CONTENT, "lz")
    reader = orvane.ContainerReader()
    got = reader.decompress(stored[:-10])
    with pytest.raises(orvane.TruncatedError):
        got += reader.flush()
        reader.flush()
    assert CONTENT.startswith(got)


# ------------------------------------------------------------------ open()


def binary_targets(tmp_path: Path):
    path = tmp_path / "f.orv"
    yield "str", str(path)
    yield "Path", path
    yield "bytes", os.fsencode(path)


@pytest.mark.parametrize("mode", ["wb", "w", "xb", "x"])
def test_open_write_then_read(tmp_path: Path, mode: str) -> None:
    for kind, target in binary_targets(tmp_path):
        Path(os.fsdecode(target)).unlink(missing_ok=True)
        with orvane.open(target, mode, codec="lz", frame_size=4096) as f:
            assert f.writable() and not f.readable() and f.mode == mode[0] + "b"
            for i in range(0, len(CONTENT), 10000):
                f.write(memoryview(CONTENT)[i : i + 10000])
            assert f.tell() == len(CONTENT)
        assert f.closed
        stored = Path(os.fsdecode(target)).read_bytes()
        assert stored == orvane.container_compress(CONTENT, "lz", frame_size=4096), kind
        for read_mode in ("rb", "r"):
            with orvane.open(target, read_mode) as f:
                assert f.readable() and f.read() == CONTENT, kind


def test_open_exclusive_refuses_an_existing_file(tmp_path: Path) -> None:
    path = tmp_path / "f.orv"
    path.write_bytes(b"keep me")
    with pytest.raises(FileExistsError):
        orvane.open(path, "xb")
    assert path.read_bytes() == b"keep me"


def test_open_append_adds_a_container(tmp_path: Path) -> None:
    path = tmp_path / "f.orv"
    with orvane.open(path, "wb") as f:
        f.write(b"first\n")
    with orvane.open(path, "ab", codec="rle") as f:
        f.write(b"second\n")
    with orvane.open(path, "a") as f:
        f.write(b"third\n")
    with orvane.open(path) as f:
        assert f.read() == b"first\nsecond\nthird\n"
        assert f.info()["containers"] == 3


@pytest.mark.parametrize("mode", ["wt", "xt", "at"])
def test_open_text_modes(tmp_path: Path, mode: str) -> None:
    path = tmp_path / "t.orv"
    with orvane.open(path, mode, encoding="utf-8", newline="\r\n") as f:
        assert isinstance(f, io.TextIOWrapper)
        f.write(LINES)
    with orvane.open(path, "rt", encoding="utf-8", newline="") as f:
        assert f.read() == LINES.replace("\n", "\r\n")
    with orvane.open(path, "rt", encoding="utf-8") as f:
        assert f.readline() == "line 0: ünïcödé\n"
        assert sum(1 for _ in f) == 2999


def test_open_existing_file_objects() -> None:
    buffer = io.BytesIO()
    with orvane.open(buffer, "wb", codec="huffman") as f:
        f.write(CONTENT)
    assert not buffer.closed  # the caller's file stays open
    stored = buffer.getvalue()
    assert stored == orvane.container_compress(CONTENT, "huffman")
    with orvane.open(io.BytesIO(stored)) as f:
        assert f.read(10) == CONTENT[:10]
        assert f.read1(5) == CONTENT[10:15]
        target = bytearray(100)
        assert f.readinto(target) == 100 and target == CONTENT[15:115]
        assert f.read() == CONTENT[115:]
        assert f.read() == b""


def test_open_reads_the_tools_file(tool: str, tmp_path: Path) -> None:
    source = tmp_path / "in"
    source.write_bytes(CONTENT)
    subprocess.run([tool, "-q", "-m", "lz+huffman-block", str(source)], check=True)
    with orvane.open(tmp_path / "in.orv") as f:
        assert f.read() == CONTENT
    with orvane.open(tmp_path / "mine.orv", "wb", codec="rice", threads=2) as f:
        f.write(CONTENT)
    back = subprocess.run([tool, "-d", "-c", str(tmp_path / "mine.orv")], check=True, capture_output=True)
    assert back.stdout == CONTENT


def damaged_files() -> list[tuple[str, bytes, type]]:
    stored = orvane.container_compress(CONTENT, "lz", frame_size=4096)
    flipped = bytearray(stored)
    flipped[len(stored) * 2 // 3] ^= 0x01
    return [
        ("empty file", b"", orvane.NotContainerError),
        ("not a container", CONTENT[:5000], orvane.NotContainerError),
        ("cut short", stored[: len(stored) - 100], orvane.TruncatedError),
        ("cut after the header", stored[:12], orvane.TruncatedError),
        ("a bit flipped", bytes(flipped), (orvane.ChecksumError, orvane.CorruptError, orvane.LimitError)),
        ("trailing junk", stored + b"junk", orvane.TrailingDataError),
        ("a newer version", stored[:4] + b"\x09" + stored[5:], orvane.UnsupportedVersionError),
    ]


@pytest.mark.parametrize("what,stored,error", damaged_files(), ids=lambda v: v if isinstance(v, str) else "")
@pytest.mark.parametrize("how", ["read", "chunks", "text"])
def test_damaged_files(tmp_path: Path, what: str, stored: bytes, error, how: str) -> None:
    path = tmp_path / "d.orv"
    path.write_bytes(stored)
    got = bytearray()
    with pytest.raises(error):
        if how == "read":
            with orvane.open(path) as f:
                got += f.read()
        elif how == "chunks":
            with orvane.open(path) as f:
                while chunk := f.read(3000):
                    got += chunk
        else:
            with orvane.open(path, "rt", encoding="latin-1") as f:
                got += f.read().encode("latin-1")
    # Whatever was returned before the error is the content's start.
    assert CONTENT.startswith(bytes(got))


BAD_OPEN = [
    ({"mode": "rw"}, ValueError),
    ({"mode": "rbt"}, ValueError),
    ({"mode": "wb", "encoding": "utf-8"}, ValueError),
    ({"mode": "rb", "newline": ""}, ValueError),
    ({"mode": "rb", "codec": "lz"}, ValueError),
    ({"mode": "rb", "level": 9}, ValueError),
    ({"mode": "wb", "codec": "gzip"}, orvane.UnknownCodecError),
    ({"mode": "wb", "level": 12}, ValueError),
    ({"mode": "wb", "frame_size": 3}, ValueError),
    ({"mode": "wb", "threads": -5}, ValueError),
]


@pytest.mark.parametrize("kwargs,error", BAD_OPEN, ids=repr)
def test_bad_open_arguments(tmp_path: Path, kwargs: dict, error: type) -> None:
    path = tmp_path / "keep.orv"
    path.write_bytes(orvane.container_compress(b"kept"))
    with pytest.raises(error):
        orvane.open(path, **kwargs)
    assert orvane.container_decompress(path.read_bytes()) == b"kept"  # a refused open loses nothing


def test_open_refuses_what_is_not_a_file() -> None:
    with pytest.raises(TypeError):
        orvane.open(12.5)  # type: ignore[arg-type]


def test_closed_and_wrong_direction() -> None:
    f = orvane.open(io.BytesIO(), "wb")
    with pytest.raises(io.UnsupportedOperation):
        f.read()
    f.close()
    f.close()  # twice is fine
    with pytest.raises(ValueError):
        f.write(b"x")
    r = orvane.open(io.BytesIO(orvane.container_compress(b"abc")))
    with pytest.raises(io.UnsupportedOperation):
        r.write(b"x")


def test_a_large_max_length_takes_no_memory_up_front() -> None:
    # max_length bounds the result; room for all of it at once is not taken
    # (a terabyte here could not be had).
    stored = orvane.container_compress(b"small content")
    reader = orvane.ContainerReader()
    assert reader.decompress(stored, 1 << 40) == b"small content"
    assert reader.flush(1 << 40) == b"" and reader.eof
