"""orvane-recode: convert a tree of stored forms and containers on Dask.

    orvane-recode [--scheduler ADDRESS | --workers N]
                  (--decode | --to CODEC[:LEVEL] [--container])
                  [--codec CODEC|auto] [--max-size BYTES] SRC DST

Each input under SRC becomes one output under DST at the same relative path:
its content (--decode), a bare stored form of CODEC at LEVEL (--to), or a
container of CODEC, which may be a chain such as "lz+huffman-block"
(--to ... --container).

What an input is: one that starts with the container's magic is a container;
any other is a bare stored form of --codec, or with --codec auto (the
default) of the codec its name's last suffix names (".lz", ".rice", ...), or
else of the codec the library identifies (refusing ambiguous blobs).

Output names: a codec suffix or ".orv" is dropped from the input's name; then
--to CODEC adds ".CODEC", --container adds ".orv", and --decode adds nothing.
Two inputs that would give one output name both keep their inputs: the first
in path order is recoded, the others fail with the name they collide on.

Symbolic links in SRC are not followed: each gets a ``skipped`` manifest line
saying so (a link could lead out of SRC, or to an input seen twice). Other
files that are not regular files (fifos, sockets, devices) are skipped alike;
a directory that cannot be listed gets a ``failed`` line (tried again on a
rerun).

The manifest, DST/manifest.jsonl, gets one JSON line per input as its task
completes (flushed at once, so a killed driver loses only the lines in
flight): path, kind, codec, stored_size, content_size, xxh3, status, error,
and output, output_size, mtime_ns and retry for restarts. At the end of a
run it is rewritten, in path order, with each input's last line alone; the
lines of inputs since gone from SRC are kept (their outputs stay too) but no
longer count.

Restarts: a second run with the same arguments does only what is not done.
An input is done when its last line is ``ok`` and its output is present with
the recorded size, or when its last line is ``failed`` with ``retry`` false
(the input's own bytes were at fault: it would fail again) and the input's
size and modification time are unchanged; a failure of the machine (an
OSError, a lost worker) has ``retry`` true and is tried again. Temporary
outputs left by killed workers are removed at the start and the end of a
run. A DST made with other arguments is refused.

Exit status: 0 when no input failed, 1 when any did (skipped links do not
count as failures; the summary and the manifest list them), 2 for a usage
error.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import stat
import sys
import time
from dataclasses import dataclass, field
from typing import Callable, Iterable, Optional

import orvane

from orvane._recode_task import (
    CONTAINER_SUFFIX,
    TEMP_MARK,
    Item,
    Job,
    recode_batch,
    suffix_codec,
)

MANIFEST = "manifest.jsonl"
JOB_FILE = ".recode-job.json"
_TEMP_NAME = re.compile(r"^\..+" + re.escape(TEMP_MARK) + r"[0-9a-f]{16}$")

# Small inputs travel in batches, so that 10,000 blobs make a few hundred
# tasks rather than drowning the scheduler in 10,000.
BATCH_BYTES = 8 << 20
BATCH_FILES = 64


class UsageError(Exception):
    """Arguments that name no job this command can do (exit status 2)."""


@dataclass
class Summary:
    """What a run found: counts over every input of SRC, this run's and before."""

    ok: int = 0
    failed: int = 0
    skipped: int = 0
    done_before: int = 0  # inputs a previous run had finished (ok or failed for good)
    recoded: int = 0  # inputs this run's tasks handled
    tasks: int = 0
    bytes_read: int = 0  # stored bytes of the inputs this run recoded
    seconds: float = 0.0
    records: dict = field(default_factory=dict)  # path -> last manifest record

    @property
    def exit_status(self) -> int:
        return 1 if self.failed else 0

    def line(self) -> str:
        before = f" ({self.done_before} done before)" if self.done_before else ""
        return (
            f"{self.ok} ok, {self.failed} failed, {self.skipped} skipped{before}, "
            f"{self.bytes_read / 1e6:.1f} MB in {self.seconds:.1f} s"
        )


def parse_target(text: str, container: bool) -> tuple[str, int]:
    """CODEC[:LEVEL] -> (codec, level); a chain only in a container."""
    codec, _, level_text = text.partition(":")
    names = codec.split("+")
    for name in names:
        if name not in orvane.CODECS:
            raise UsageError(f"unknown codec {name!r} (codecs: {', '.join(orvane.CODECS)})")
    if len(names) > 1 and not container:
        raise UsageError(f"a chain ({codec}) is written only in a container: add --container")
    level = 0
    if level_text:
        try:
            level = int(level_text)
        except ValueError:
            raise UsageError(f"level {level_text!r} is not a number") from None
    # The library is the one judge of a level: try it on a byte.
    try:
        if container:
            orvane.container_compress(b"x", codec=codec, level=level)
        else:
            orvane.compress(b"x", codec, level)
    except (ValueError, TypeError) as e:
        raise UsageError(f"--to {text}: {e}") from None
    return codec, level


def output_name(path: str, job: Job) -> str:
    """The output's path relative to DST for an input's relative path."""
    head, _, name = path.rpartition("/")
    if suffix_codec(name) is not None:
        name = name[: name.rfind(".")]
    elif name.endswith(CONTAINER_SUFFIX) and len(name) > len(CONTAINER_SUFFIX):
        name = name[: -len(CONTAINER_SUFFIX)]
    if not job.decode:
        name += CONTAINER_SUFFIX if job.container else "." + job.to
    return f"{head}/{name}" if head else name


def _blank_record(path: str, status: str, error: str, **extra) -> dict:
    record = {
        "path": path,
        "kind": None,
        "codec": None,
        "stored_size": None,
        "content_size": None,
        "xxh3": None,
        "status": status,
        "error": error,
        "output": None,
        "output_size": None,
        "mtime_ns": None,
        "retry": False,
    }
    record.update(extra)
    return record


@dataclass
class _Input:
    path: str
    source: str
    size: int
    mtime_ns: int


def scan(src: str, dst: str) -> tuple[list, list]:
    """Regular files under SRC in path order, and the records of the entries
    that are not read (skipped links and special files, failed directories).

    DST is left out when it lies inside SRC, so a run never reads its own
    outputs.
    """
    inputs: list = []
    skipped: list = []

    def unlisted(error: OSError) -> None:
        # A directory that cannot be read is a failure of its own, never a
        # silent gap in the tree.
        where = os.path.relpath(error.filename, src).replace(os.sep, "/") if error.filename else "."
        skipped.append(
            _blank_record(where, "failed", f"cannot list the directory: {error.strerror or error}", retry=True)
        )

    for root, dirs, files in os.walk(src, onerror=unlisted, followlinks=False):
        rel_root = os.path.relpath(root, src)
        rel_root = "" if rel_root == "." else rel_root.replace(os.sep, "/") + "/"
        kept = []
        for d in sorted(dirs):
            full = os.path.join(root, d)
            if os.path.realpath(full) == dst and not os.path.islink(full):
                continue
            if os.path.islink(full):
                skipped.append(
                    _blank_record(rel_root + d, "skipped", f"symbolic link to {os.readlink(full)}: not followed")
                )
                continue
            kept.append(d)
        dirs[:] = kept
        for name in sorted(files):
            full = os.path.join(root, name)
            rel = rel_root + name
            try:
                st = os.lstat(full)
            except FileNotFoundError:
                continue  # removed since the directory was listed: no input any more
            if stat.S_ISLNK(st.st_mode):
                skipped.append(_blank_record(rel, "skipped", f"symbolic link to {os.readlink(full)}: not followed"))
            elif not stat.S_ISREG(st.st_mode):
                skipped.append(_blank_record(rel, "skipped", "not a regular file"))
            else:
                inputs.append(_Input(rel, full, st.st_size, st.st_mtime_ns))
    inputs.sort(key=lambda i: i.path)
    return inputs, skipped


def read_manifest(path: str) -> dict:
    """path -> its last record; a torn last line (a killed driver) is ignored."""
    records: dict = {}
    try:
        with open(path, "rb") as f:
            for raw in f:
                try:
                    record = json.loads(raw)
                except ValueError:
                    continue
                if isinstance(record, dict) and isinstance(record.get("path"), str):
                    records[record["path"]] = record
    except FileNotFoundError:
        pass
    return records


def remove_temporaries(dst: str) -> int:
    """Removes the temporary outputs killed workers left; returns how many."""
    removed = 0
    for root, _, files in os.walk(dst):
        for name in files:
            if _TEMP_NAME.match(name):
                try:
                    os.unlink(os.path.join(root, name))
                    removed += 1
                except FileNotFoundError:
                    pass
    return removed


def _is_done(record: Optional[dict], inp: _Input, dst: str) -> bool:
    if record is None:
        return False
    if record.get("status") == "ok":
        output = record.get("output")
        if not isinstance(output, str):
            return False
        try:
            return os.stat(os.path.join(dst, output)).st_size == record.get("output_size")
        except OSError:
            return False
    if record.get("status") == "failed" and not record.get("retry"):
        return record.get("stored_size") == inp.size and record.get("mtime_ns") == inp.mtime_ns
    return False


def _batches(items: list, sizes: list, batch_bytes: int, batch_files: int) -> list:
    batches: list = []
    current: list = []
    held = 0
    for item, size in zip(items, sizes):
        if current and (held + size > batch_bytes or len(current) >= batch_files):
            batches.append(current)
            current, held = [], 0
        current.append(item)
        held += size
    if current:
        batches.append(current)
    return batches


class _Progress:
    """One line on a terminal, redrawn at most ten times a second."""

    def __init__(self, stream, total: int):
        self.stream = stream
        self.total = total
        self.enabled = total > 0 and hasattr(stream, "isatty") and stream.isatty()
        self.last = 0.0

    def update(self, done: int, failed: int, nbytes: int, force: bool = False) -> None:
        if not self.enabled:
            return
        now = time.monotonic()
        if not force and now - self.last < 0.1:
            return
        self.last = now
        self.stream.write(
            f"\rorvane-recode: {done}/{self.total} inputs, {failed} failed, {nbytes / 1e6:.1f} MB\x1b[K"
        )
        self.stream.flush()

    def close(self) -> None:
        if self.enabled:
            self.stream.write("\r\x1b[K")
            self.stream.flush()


def _local_workers() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def run(
    src: str,
    dst: str,
    *,
    decode: bool = False,
    to: Optional[str] = None,
    container: bool = False,
    codec: str = "auto",
    max_size: Optional[int] = None,
    client=None,
    scheduler: Optional[str] = None,
    workers: Optional[int] = None,
    batch_bytes: int = BATCH_BYTES,
    batch_files: int = BATCH_FILES,
    on_result: Optional[Callable[[int, int], None]] = None,
    progress_stream=None,
) -> Summary:
    """Recodes the tree SRC into DST; see the module's text for the rules.

    ``to`` is "CODEC[:LEVEL]". ``client`` is a distributed.Client to run on;
    without one, ``scheduler`` names a cluster to connect to, or else a local
    cluster of ``workers`` processes (default: one per CPU) is started and
    closed. ``on_result(tasks_done, tasks)`` is called in the driver as each
    task's records arrive. Raises UsageError for arguments that name no job.
    """
    started = time.monotonic()
    if decode == (to is not None):
        raise UsageError("give exactly one of --decode and --to CODEC[:LEVEL]")
    if container and decode:
        raise UsageError("--container goes with --to")
    if codec != "auto" and codec not in orvane.CODECS:
        raise UsageError(f"unknown codec {codec!r} (codecs: auto, {', '.join(orvane.CODECS)})")
    if max_size is not None and max_size < 0:
        raise UsageError("--max-size must not be negative")
    level = 0
    target = None
    if to is not None:
        target, level = parse_target(to, container)
    job = Job(decode=decode, to=target, level=level, container=container, codec=codec, max_size=max_size)

    if not os.path.isdir(src):
        raise UsageError(f"SRC {src} is not a directory")
    src = os.path.realpath(src)
    dst = os.path.realpath(dst)
    if dst == src or src.startswith(dst + os.sep):
        raise UsageError("DST must not be SRC nor hold it")
    os.makedirs(dst, exist_ok=True)

    job_path = os.path.join(dst, JOB_FILE)
    manifest_path = os.path.join(dst, MANIFEST)
    try:
        with open(job_path) as f:
            previous = json.load(f)
        if previous != job.key():
            raise UsageError(
                f"DST {dst} holds a run with other arguments ({previous}); use another DST or remove it"
            )
    except FileNotFoundError:
        with open(job_path, "w") as f:
            json.dump(job.key(), f)
            f.write("\n")
    except ValueError:
        raise UsageError(f"{job_path} is damaged; remove it to start the run anew") from None

    remove_temporaries(dst)
    inputs, skipped = scan(src, dst)
    previous_records = read_manifest(manifest_path)
    summary = Summary()
    records: dict = {}
    new_lines: list = []

    # Outputs by name: a second input on one name fails, it does not overwrite.
    taken: dict = {}
    reserved = {MANIFEST, JOB_FILE}
    todo_items: list = []
    todo_sizes: list = []
    for inp in inputs:
        out = output_name(inp.path, job)
        if out in reserved:
            error = f"its output name {out} is the job's own file"
        elif out in taken:
            error = f"its output name {out} is also {taken[out]}'s"
        else:
            error = None
        if error is not None:
            record = _blank_record(inp.path, "failed", error, stored_size=inp.size, mtime_ns=inp.mtime_ns)
            records[inp.path] = record
            if previous_records.get(inp.path) != record:
                new_lines.append(record)
            continue
        taken[out] = inp.path
        record = previous_records.get(inp.path)
        if _is_done(record, inp, dst):
            records[inp.path] = record
            summary.done_before += 1
            continue
        todo_items.append(Item(path=inp.path, source=inp.source, output=out, dst=dst))
        todo_sizes.append(inp.size)
    for record in skipped:
        records[record["path"]] = record
        if previous_records.get(record["path"]) != record:
            new_lines.append(record)

    batches = _batches(todo_items, todo_sizes, batch_bytes, batch_files)
    summary.tasks = len(batches)
    stream = progress_stream if progress_stream is not None else sys.stderr
    progress = _Progress(stream, len(todo_items))

    with open(manifest_path, "ab") as manifest:
        # A torn last line from a killed driver must not swallow the next one.
        if manifest.tell() > 0:
            with open(manifest_path, "rb") as f:
                f.seek(-1, os.SEEK_END)
                if f.read(1) != b"\n":
                    manifest.write(b"\n")

        def append(lines: Iterable[dict]) -> None:
            for record in lines:
                manifest.write(json.dumps(record, sort_keys=False).encode() + b"\n")
            manifest.flush()

        append(new_lines)
        if batches:
            _run_batches(batches, job, client, scheduler, workers, append, records, summary, progress, on_result)
    progress.close()

    remove_temporaries(dst)
    # One line per input, in path order; the old file is replaced whole.
    compact = os.path.join(dst, "." + MANIFEST + TEMP_MARK + os.urandom(8).hex())
    merged = dict(previous_records)
    merged.update(records)
    with open(compact, "wb") as f:
        for path in sorted(merged):
            f.write(json.dumps(merged[path]).encode() + b"\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(compact, manifest_path)

    for record in records.values():
        status = record["status"]
        if status == "ok":
            summary.ok += 1
        elif status == "skipped":
            summary.skipped += 1
        else:
            summary.failed += 1
    summary.records = records
    summary.seconds = time.monotonic() - started
    return summary


def _run_batches(batches, job, client, scheduler, workers, append, records, summary, progress, on_result):
    import distributed

    own_cluster = None
    own_client = None
    if client is None:
        if scheduler is not None:
            own_client = distributed.Client(scheduler)
        else:
            # The scheduler serves HTTP whatever the dashboard setting (with
            # None on port 8787, warning when that is taken): a free loopback
            # port keeps runs side by side quiet.
            own_cluster = distributed.LocalCluster(
                n_workers=workers or _local_workers(),
                processes=True,
                threads_per_worker=1,
                dashboard_address="127.0.0.1:0",
            )
            own_client = distributed.Client(own_cluster)
        client = own_client
    futures = {}
    try:
        for batch in batches:
            future = client.submit(recode_batch, batch, job, pure=False)
            futures[future.key] = (future, batch)
        done = 0
        failed = 0
        for future in distributed.as_completed([f for f, _ in futures.values()]):
            batch = futures.pop(future.key)[1]
            try:
                results = future.result()
            except Exception as e:  # the task's workers died too often, or it was lost
                results = [
                    _blank_record(
                        item.path, "failed", f"task failed: {type(e).__name__}: {e}", output=item.output, retry=True
                    )
                    for item in batch
                ]
            future.release()
            append(results)
            for record in results:
                records[record["path"]] = record
                summary.recoded += 1
                if record.get("stored_size"):
                    summary.bytes_read += record["stored_size"]
                if record["status"] != "ok":
                    failed += 1
            done += 1
            progress.update(summary.recoded, failed, summary.bytes_read)
            if on_result is not None:
                on_result(done, len(batches))
        progress.update(summary.recoded, failed, summary.bytes_read, force=True)
    except BaseException:
        # A driver that gives up (an interrupt) leaves no tasks behind it.
        client.cancel([f for f, _ in futures.values()])
        raise
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()


def _size(text: str) -> int:
    units = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    factor = units.get(text[-1:].lower(), 1)
    digits = text[:-1] if factor != 1 else text
    try:
        value = int(digits) * factor
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a size (a number, with K, M or G)") from None
    if value < 0:
        raise argparse.ArgumentTypeError("a size is not negative")
    return value


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="orvane-recode",
        description="Convert a tree of orvane stored forms and containers on Dask: each input of SRC "
        "becomes an output at its relative path in DST, listed in DST/manifest.jsonl.",
    )
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="an existing Dask cluster, e.g. tcp://HOST:8786")
    where.add_argument(
        "--workers", metavar="N", type=int, help="a local cluster of N worker processes (default: one per CPU)"
    )
    what = p.add_mutually_exclusive_group(required=True)
    what.add_argument("--decode", action="store_true", help="write each input's content")
    what.add_argument(
        "--to",
        metavar="CODEC[:LEVEL]",
        help="write a bare stored form of CODEC (with --container: a container, CODEC may be a chain a+b)",
    )
    p.add_argument("--container", action="store_true", help="with --to: write containers (.orv)")
    p.add_argument(
        "--codec",
        default="auto",
        metavar="CODEC|auto",
        help="the codec of the bare inputs; auto (the default): the name's suffix, else identified",
    )
    p.add_argument(
        "--max-size",
        type=_size,
        metavar="BYTES",
        help="refuse bare inputs that decode to more (default: the format's limit; "
        "identification tries at most 256M unless given)",
    )
    p.add_argument("src", metavar="SRC")
    p.add_argument("dst", metavar="DST")
    return p


def main(argv: Optional[list] = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.container and args.to is None:
        parser.error("--container goes with --to")
    try:
        summary = run(
            args.src,
            args.dst,
            decode=args.decode,
            to=args.to,
            container=args.container,
            codec=args.codec,
            max_size=args.max_size,
            scheduler=args.scheduler,
            workers=args.workers,
        )
    except UsageError as e:
        parser.error(str(e))
    print(f"orvane-recode: {summary.line()}", file=sys.stderr)
    return summary.exit_status


if __name__ == "__main__":
    sys.exit(main())
