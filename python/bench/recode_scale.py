"""How orvane-recode scales with local workers, beside a single-process loop.

    /usr/bin/python3 python/bench/recode_scale.py [--workers 1,2,4] [--mode decode|to:CODEC[:LEVEL]]
                                                  [--dir /tmp] [--small N] [--large N]

Two data sets are generated under --dir (and deleted at the end): --small
blobs of about 64 KiB and --large files of 4 MiB, each the LZ77 stored form
(".lz") of text-like content. Each is recoded once by a loop in this process
(the worker's own step, orvane._recode_task.recode_one, input after input)
and once per worker count on a local cluster, timed from the first task to
the manifest's last line (the cluster is started before the clock runs).
Inputs per second and MB/s count the inputs' content bytes. Every output is
synced before its rename, as the job does; the file system is synced before
each run, and an untimed pass of the loop comes first.

Pin it away from other work, e.g. `taskset -c 5-10`: the workers inherit it.
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import tempfile
import time

import orvane
from orvane import _recode_task, recode


def make_inputs(root: str, count: int, size: int, seed: int) -> int:
    """count .lz inputs of about size content bytes; returns the content total."""
    rng = random.Random(seed)
    vocabulary = [bytes(rng.randrange(97, 123) for _ in range(rng.randrange(2, 9))) for _ in range(2000)]
    total = 0
    for i in range(count):
        n = size + rng.randrange(-size // 16, size // 16 + 1) if size < (1 << 20) else size
        words = []
        held = 0
        while held < n:
            w = rng.choice(vocabulary)
            words.append(w)
            held += len(w) + 1
        content = b" ".join(words)[:n]
        folder = os.path.join(root, f"{i % 100:02d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"blob{i:05d}.lz"), "wb") as f:
            f.write(orvane.compress(content, "lz"))
        total += len(content)
    return total


def parse_mode(text: str) -> dict:
    if text == "decode":
        return {"decode": True}
    if text.startswith("to:"):
        return {"to": text[3:]}
    raise SystemExit(f"unknown mode {text!r}")


def single_process(src: str, dst: str, mode: dict) -> tuple[float, int]:
    inputs, _ = recode.scan(src, dst)
    if mode.get("decode"):
        job = _recode_task.Job(decode=True, to=None, level=0, container=False, codec="auto", max_size=None)
    else:
        codec, level = recode.parse_target(mode["to"], False)
        job = _recode_task.Job(decode=False, to=codec, level=level, container=False, codec="auto", max_size=None)
    os.makedirs(dst, exist_ok=True)
    started = time.perf_counter()
    ok = 0
    for inp in inputs:
        item = _recode_task.Item(inp.path, inp.source, recode.output_name(inp.path, job), os.path.realpath(dst))
        ok += _recode_task.recode_one(item, job)["status"] == "ok"
    return time.perf_counter() - started, ok


def on_cluster(src: str, dst: str, mode: dict, workers: int) -> tuple[float, int]:
    import distributed

    cluster = distributed.LocalCluster(
        n_workers=workers, processes=True, threads_per_worker=1, dashboard_address="127.0.0.1:0"
    )
    try:
        with distributed.Client(cluster) as client:
            # Every worker has imported the package before the clock runs.
            client.run(lambda: __import__("orvane.recode"))
            started = time.perf_counter()
            summary = recode.run(src, dst, client=client, **mode)
            return time.perf_counter() - started, summary.ok
    finally:
        cluster.close()


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--workers", default="1,2,4")
    p.add_argument("--mode", default="decode")
    p.add_argument("--dir", default=tempfile.gettempdir())
    p.add_argument("--small", type=int, default=10000)
    p.add_argument("--large", type=int, default=200)
    args = p.parse_args()
    mode = parse_mode(args.mode)
    counts = [int(w) for w in args.workers.split(",")]
    base = tempfile.mkdtemp(prefix="orvane-recode-bench-", dir=args.dir)
    try:
        sets = [("64 KiB", args.small, 64 << 10), ("4 MiB", args.large, 4 << 20)]
        print(f"mode {args.mode}; affinity {sorted(os.sched_getaffinity(0))}")
        print(f"{'inputs':>16} {'runner':>16} {'s':>8} {'inputs/s':>10} {'MB/s':>8}")
        for label, count, size in sets:
            if count == 0:
                continue
            src = os.path.join(base, "src")
            content = make_inputs(src, count, size, seed=size)
            # One untimed pass first: the first run over fresh files was up
            # to half again slower, whichever runner it was.
            single_process(src, os.path.join(base, "warm"), mode)
            shutil.rmtree(os.path.join(base, "warm"))
            runs = [("1 process loop", lambda d: single_process(src, d, mode))]
            runs += [(f"{w} worker{'s' if w > 1 else ''}", lambda d, w=w: on_cluster(src, d, mode, w)) for w in counts]
            for name, runner in runs:
                dst = os.path.join(base, "dst")
                # The writeback of the inputs just made (or of the last run's
                # outputs) would otherwise land on the next run's fsyncs.
                os.sync()
                seconds, ok = runner(dst)
                if ok != count:
                    raise SystemExit(f"{name}: {ok} of {count} inputs recoded")
                print(
                    f"{count:>6} x {label:>7} {name:>16} {seconds:8.2f} {count / seconds:10.0f} "
                    f"{content / seconds / 1e6:8.1f}",
                    flush=True,
                )
                shutil.rmtree(dst)
            shutil.rmtree(src)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
