"""The worker side of orvane-recode: one task recodes a batch of inputs.

A task gets paths, never data: the worker reads each input itself, writes
its output atomically (a temporary name in the output's directory, fsync,
rename) and returns one small manifest record per input. A damaged input
becomes a ``failed`` record; a task raises only when the worker itself cannot
go on, so one bad file never costs the rest of its batch.
"""

from __future__ import annotations

import os
import secrets
from dataclasses import dataclass
from typing import Optional

import xxhash

import orvane

# Every temporary output ends so, after a leading dot: a stray one (left by a
# worker killed between write and rename) is known by it and removed.
TEMP_MARK = ".recode-tmp-"

# The suffix of a container output; codec suffixes are the codec names.
CONTAINER_SUFFIX = ".orv"

# The largest content a bare stored form holds: its lengths are 32-bit.
BARE_CONTENT_LIMIT = (1 << 32) - 1


@dataclass(frozen=True)
class Job:
    """What every task of one run does; small, so it travels with each task."""

    decode: bool  # write the content itself
    to: Optional[str]  # else the codec (or, in a container, chain) to encode with
    level: int
    container: bool  # encode as a container rather than a bare stored form
    codec: str  # "auto" or the codec of every bare input
    max_size: Optional[int]  # the decode limit of a bare input; None: the format's

    def key(self) -> dict:
        """The arguments a restart must repeat to continue a run."""
        return {
            "decode": self.decode,
            "to": self.to,
            "level": self.level,
            "container": self.container,
            "codec": self.codec,
        }


@dataclass(frozen=True)
class Item:
    """One input: its path relative to SRC, and where its output goes."""

    path: str  # relative, with "/" separators
    source: str  # absolute input path
    output: str  # output path relative to DST
    dst: str  # the absolute, resolved DST


def suffix_codec(name: str) -> Optional[str]:
    """The codec a file name's last suffix names, or None."""
    dot = name.rfind(".")
    if dot <= 0:
        return None
    suffix = name[dot + 1 :]
    return suffix if suffix in orvane.CODECS else None


def container_codec(data: bytes) -> str:
    """The codec, or chain of codecs, a container's header names ("?" when its
    header cannot be read), as the library's reader reads it."""
    reader = orvane.ContainerReader()
    try:
        reader.decompress(memoryview(data)[:_HEADER_PEEK])
    except orvane.Error:
        return "?"
    return "+".join(reader.info()["chain"]) or "?"


# Enough bytes for the reader to take in a container's file header.
_HEADER_PEEK = 16


def write_atomically(dst_root: str, output: str, data: bytes) -> None:
    """Writes DST/output so that no reader ever sees a part of it.

    The output's directory must resolve inside DST: a symbolic link placed
    in DST could otherwise send an output anywhere.
    """
    target = os.path.join(dst_root, output)
    directory = os.path.dirname(target)
    os.makedirs(directory, exist_ok=True)
    real = os.path.realpath(directory)
    if real != dst_root and not real.startswith(dst_root + os.sep):
        raise OSError(f"output directory {directory} resolves outside DST ({real})")
    temp = os.path.join(directory, "." + os.path.basename(target) + TEMP_MARK + secrets.token_hex(8))
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, target)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


class _DataError(Exception):
    """The input's bytes themselves are the fault: a rerun fails the same way."""


def recode_one(item: Item, job: Job) -> dict:
    """Recodes one input; returns its manifest record, ok or failed."""
    record: dict = {
        "path": item.path,
        "kind": None,
        "codec": None,
        "stored_size": None,
        "content_size": None,
        "xxh3": None,
        "status": "failed",
        "error": None,
        "output": item.output,
        "output_size": None,
        "mtime_ns": None,
        "retry": False,
    }
    try:
        st = os.stat(item.source)
        record["mtime_ns"] = st.st_mtime_ns
        with open(item.source, "rb") as f:
            data = f.read()
        record["stored_size"] = len(data)
        content = _content(data, item, job, record)
        record["content_size"] = len(content)
        record["xxh3"] = xxhash.xxh3_64_hexdigest(content)
        out = _encoded(content, job)
        write_atomically(item.dst, item.output, out)
        record["output_size"] = len(out)
        record["status"] = "ok"
    except _DataError as e:
        record["error"] = str(e)
    except (OSError, MemoryError) as e:
        # Not the input's fault (a full disk, a lost mount, no memory): a
        # rerun tries again.
        record["error"] = f"{type(e).__name__}: {e}"
        record["retry"] = True
    return record


def _content(data: bytes, item: Item, job: Job, record: dict) -> bytes:
    if orvane.is_container(data):
        record["kind"] = "container"
        record["codec"] = container_codec(data)
        try:
            return orvane.container_decompress(data)
        except orvane.Error as e:
            raise _DataError(f"container: {e}") from None
    record["kind"] = "bare"
    codec = job.codec
    if codec == "auto":
        codec = suffix_codec(os.path.basename(item.path))
    if codec is None:
        limit = job.max_size if job.max_size is not None else 256 << 20
        try:
            codec = orvane.identify_codec(data, max_size=limit)
        except orvane.Error as e:
            raise _DataError(f"identify: {e}") from None
    record["codec"] = codec
    try:
        return orvane.decompress(data, codec, max_size=job.max_size)
    except orvane.Error as e:
        raise _DataError(f"decode ({codec}): {e}") from None


def _encoded(content: bytes, job: Job) -> bytes:
    if job.decode:
        return content
    try:
        if job.container:
            return orvane.container_compress(content, codec=job.to, level=job.level)
        if len(content) > BARE_CONTENT_LIMIT:
            raise _DataError(
                f"encode ({job.to}): the content's {len(content)} bytes do not fit a bare stored form "
                f"(less than 4 GiB); use --container"
            )
        return orvane.compress(content, job.to, job.level)
    except orvane.Error as e:
        raise _DataError(f"encode ({job.to}): {e}") from None


def recode_batch(items: list, job: Job) -> list:
    """The task: every input of the batch, in order."""
    return [recode_one(item, job) for item in items]
