#!/usr/bin/env python3
"""The package's cost beside the C library's, and how threads scale.

    PYTHONPATH=build/default/python/package taskset -c 11 /usr/bin/python3 python/bench/bench.py \
        --c-timing build/default/python/orvane_python_c_timing [--quick]

- overhead: one call on a 100-byte blob, through the package and through
  the C call in a loop of its own (c_timing.cpp, the same code linked the same
  way), in nanoseconds per call;
- 4 MiB blobs: the same, as the package's speed relative to the C call's;
- threads: N threads each decompressing large blobs at once, against one
  thread doing one thread's share (speed-up = N x one thread's time / N
  threads' time); run it on at least N free cores.

Figures are the best of several rounds. Pin the process to quiet cores.
"""

from __future__ import annotations

import argparse
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

import orvane


def text_like(size: int, seed: int) -> bytes:
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"etaoinshrdlucmfwyp") for _ in range(rng.randrange(2, 10))) for _ in range(2000)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + rng.choice([b" ", b" ", b" ", b", ", b".\n"])
    return bytes(out[:size])


def python_ns_per_call(call, rounds: int, calls: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(calls):
            call()
        best = min(best, (time.perf_counter_ns() - start) / calls)
    return best


def c_ns_per_call(program: str, op: str, codec: str, data: bytes, rounds: int, calls: int) -> float:
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        run = subprocess.run([program, op, codec, f.name, str(rounds), str(calls)], check=True,
                             capture_output=True, text=True)
    return float(run.stdout)


# What each package call is measured against: compress and decompress_into
# against the C call into a buffer made once; decompress, which finds the
# size, allocates and decodes, against a C host doing the same
# (decompress-sized in c_timing.cpp).
def cases(data: bytes, codec: str):
    blob = orvane.compress(data, codec)
    out = bytearray(len(data))
    yield "compress", "compress", data, lambda: orvane.compress(data, codec)
    yield "decompress", "decompress-sized", blob, lambda: orvane.decompress(blob, codec)
    yield "decompress_into", "decompress", blob, lambda: orvane.decompress_into(blob, codec, out)


def paired(program: str, op: str, codec: str, data: bytes, call, rounds: int, calls: int) -> tuple[float, float]:
    """The best C round and the best Python round, taken turn about, so that
    load that comes and goes on the machine falls on both alike."""
    c = py = float("inf")
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        for _ in range(rounds):
            run = subprocess.run([program, op, codec, f.name, "1", str(calls)], check=True, capture_output=True,
                                 text=True)
            c = min(c, float(run.stdout))
            call()  # warmed up, as the C loop is
            py = min(py, python_ns_per_call(call, 1, calls))
    return c, py


def overhead(program: str, quick: bool) -> None:
    small = text_like(100, 1)
    # Many short rounds: the best of them is one the machine left alone.
    rounds, calls = (3, 20000) if quick else (40, 5000)
    print("100-byte blob, ns per call             C   Python   extra")
    for codec in orvane.CODECS:
        for name, op, data, call in cases(small, codec):
            c, py = paired(program, op, codec, data, call, rounds, calls)
            print(f"  {codec:<13} {name:<16} {c:7.0f} {py:8.0f} {py - c:7.0f}")


def large(program: str, quick: bool) -> None:
    big = text_like(4 << 20, 2)
    rounds, calls = (2, 2) if quick else (15, 3)
    print("4 MiB blob, MB/s of content                C   Python   Python/C")
    for codec in orvane.CODECS:
        for name, op, data, call in cases(big, codec):
            n = 1 if (codec, name) == ("lz", "compress") else calls
            c, py = paired(program, op, codec, data, call, rounds, n)
            print(f"  {codec:<13} {name:<16} {len(big) / c * 1e3:8.0f} {len(big) / py * 1e3:8.0f} {c / py:8.3f}")


def scaling(threads: int, quick: bool) -> None:
    blobs = [orvane.compress(text_like(16 << 20, 10 + i), "lz") for i in range(threads)]
    size = orvane.decoded_size(blobs[0], "lz")
    outs = [bytearray(size) for _ in range(threads)]
    repeats = 2 if quick else 6

    def fresh(i: int) -> None:
        for _ in range(repeats):
            orvane.decompress(blobs[i], "lz")

    def into(i: int) -> None:
        for _ in range(repeats):
            orvane.decompress_into(blobs[i], "lz", outs[i])

    def timed(work, n: int) -> float:
        workers = [threading.Thread(target=work, args=(i,)) for i in range(n)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return time.perf_counter() - start

    for name, work in (("decompress", fresh), ("decompress_into", into)):
        one = min(timed(work, 1) for _ in range(3))
        many = min(timed(work, threads) for _ in range(3))
        print(f"lz {name} of 16 MiB blobs: 1 thread {size * repeats / 1e6 / one:.0f} MB/s, {threads} threads "
              f"{size * repeats * threads / 1e6 / many:.0f} MB/s: {threads * one / many:.2f}x")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--c-timing", required=True, help="the orvane_python_c_timing program of the build")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--quick", action="store_true", help="fewer rounds (a smoke run)")
    parser.add_argument("--only", choices=["overhead", "large", "scaling"])
    args = parser.parse_args()
    print(f"orvane {orvane.__version__}, Python {sys.version.split()[0]}, CPUs allowed: "
          f"{sorted(os.sched_getaffinity(0))}")
    if args.only in (None, "overhead"):
        overhead(args.c_timing, args.quick)
    if args.only in (None, "large"):
        large(args.c_timing, args.quick)
    if args.only in (None, "scaling"):
        scaling(args.threads, args.quick)
    return 0


if __name__ == "__main__":
    sys.exit(main())
