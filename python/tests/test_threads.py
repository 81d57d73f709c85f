"""Threads: the GIL is released while the library works, and objects used
from many threads at once give the results one thread gets."""

from __future__ import annotations

import random
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import orvane
from conftest import sample_inputs

INPUTS = sample_inputs()


def states_seen_from_outside(call, repeats: int = 3) -> list[str]:
    """What this thread sees of a call made in another thread, the first time
    it gets the GIL back: "calling" if the call let go of the GIL, "returned"
    if it kept it to the end.

    The switch interval is made so long that the interpreter never takes the
    GIL from a thread: it changes hands only where a thread lets go of it, so
    the answer does not depend on timing."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    seen: list[str] = []
    failure: list[BaseException] = []
    try:
        for _ in range(repeats):
            state = ["starting"]
            started, done = threading.Event(), threading.Event()

            def worker() -> None:
                try:
                    started.set()  # wakes this thread, which then waits for the GIL
                    state[0] = "calling"
                    call()
                    state[0] = "returned"
                except BaseException as error:  # surfaced below, not lost in the thread
                    failure.append(error)
                finally:
                    done.set()

            thread = threading.Thread(target=worker)
            thread.start()
            started.wait()
            seen.append(state[0])
            done.wait()
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    if failure:
        raise failure[0]
    return seen


def large_text(size: int) -> bytes:
    rng = random.Random(5)
    words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randrange(2, 9))) for _ in range(500)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


BIG = large_text(6 << 20)
BIG_LZ = orvane.compress(BIG, "lz", 1)
BIG_HUFFMAN = orvane.compress(BIG, "huffman")
BIG_CONTAINER = orvane.container_compress(BIG, "huffman", frame_size=1 << 20)


def stream_write() -> None:
    writer = orvane.ContainerWriter("huffman", frame_size=1 << 20)
    writer.compress(BIG)
    writer.flush()


def stream_read() -> None:
    reader = orvane.ContainerReader()
    reader.decompress(BIG_CONTAINER)
    reader.flush()


RELEASING_CALLS = {
    "compress": lambda: orvane.compress(BIG, "huffman"),
    "decompress": lambda: orvane.decompress(BIG_HUFFMAN, "huffman"),
    "decompress lz": lambda: orvane.decompress(BIG_LZ, "lz"),
    "decompress_into": lambda: orvane.decompress_into(BIG_HUFFMAN, "huffman", bytearray(len(BIG))),
    "identify": lambda: orvane.identify(BIG_HUFFMAN),
    "container_compress": lambda: orvane.container_compress(BIG, "huffman"),
    "container_decompress": lambda: orvane.container_decompress(BIG_CONTAINER),
    "ContainerWriter": stream_write,
    "ContainerReader": stream_read,
}

@pytest.mark.parametrize("name", RELEASING_CALLS)
def test_gil_is_released_during_library_work(name: str) -> None:
    call = RELEASING_CALLS[name]
    call()  # anything made once is made before the measured calls
    seen = states_seen_from_outside(call)
    # A call that keeps the GIL is seen as returned every time; one that lets
    # go of it, as still calling unless it ended before this thread woke.
    assert "calling" in seen, seen


def test_threads_decode_alike() -> None:
    blobs = [(codec, data, orvane.compress(data, codec)) for codec in orvane.CODECS for data in INPUTS.values()
             if data or codec not in ("rle", "huffman-block")]

    def check(item) -> bool:
        codec, data, blob = item
        return (orvane.decompress(blob, codec) == data and orvane.compress(data, codec) == blob
                and orvane.container_decompress(orvane.container_compress(data, codec, threads=1)) == data)

    with ThreadPoolExecutor(max_workers=8) as pool:
        assert all(pool.map(check, blobs * 4))


def test_one_writer_from_many_threads() -> None:
    # Calls on one object from several threads at once are taken one at a
    # time: every chunk is counted, every frame written once.
    writer = orvane.ContainerWriter("lz", frame_size=1024)
    chunks = [bytes([65 + i]) * 5000 for i in range(32)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        stored = list(pool.map(writer.compress, chunks))
    stored.append(writer.flush())
    info = writer.info()
    assert info["content_bytes"] == 32 * 5000
    assert info["frames"] == -(-32 * 5000 // 1024)
    assert info["container_bytes"] == sum(map(len, stored))


def test_worker_threads_of_the_container() -> None:
    for threads in (1, 2, -1):
        stored = orvane.container_compress(BIG[: 3 << 20], "lz", 1, frame_size=1 << 18, threads=threads)
        assert stored == orvane.container_compress(BIG[: 3 << 20], "lz", 1, frame_size=1 << 18)
        assert orvane.container_decompress(stored, threads=threads) == BIG[: 3 << 20]
