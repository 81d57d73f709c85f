"""orvane.open: container files as file objects, as gzip.open makes them."""

from __future__ import annotations

import builtins
import io
import os
from typing import IO, Any, Optional, Union

from ._orvane import ContainerReader, ContainerWriter

__all__ = ["OrvaneFile", "open"]

# How much of the underlying file is read at once.
_READ_CHUNK = 1 << 18

_PathOrFile = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]


class _RawReader(io.RawIOBase):
    """The content of the containers in a binary file, read in pieces."""

    def __init__(self, fileobj: IO[bytes], threads: int, memory: Optional[int]) -> None:
        super().__init__()
        self._fp = fileobj
        self._reader = ContainerReader(threads=threads, memory=memory)
        self._input_ended = False

    def readable(self) -> bool:
        return True

    def readinto(self, b: Any) -> int:
        """Reads content into the writable buffer `b`; returns how many bytes (0 at the end)."""
        with memoryview(b) as view, view.cast("B") as out:
            if len(out) == 0:
                return 0
            while True:
                if self._reader.eof:
                    return 0
                if self._input_ended:
                    data = self._reader.flush(len(out))
                elif self._reader.needs_input:
                    chunk = self._fp.read(_READ_CHUNK)
                    if not chunk:
                        self._input_ended = True
                        continue
                    data = self._reader.decompress(chunk, len(out))
                else:
                    data = self._reader.decompress(b"", len(out))
                if data:
                    out[: len(data)] = data
                    return len(data)

    def info(self) -> dict:
        return self._reader.info()


class OrvaneFile(io.BufferedIOBase):
    """A container file, read or written as a binary file object.

    Made by :func:`orvane.open`. Reading returns the content of every
    container in the file (concatenated containers one after another), each
    frame checked before its bytes are returned: damage raises the library's
    error (:class:`orvane.ChecksumError`, :class:`orvane.TruncatedError` ...)
    once the content before it has been read. Writing stores the content as
    one container, finished by :meth:`close`; in mode ``"ab"`` that container
    follows the file's existing ones.
    """

    def __init__(self, file: _PathOrFile, mode: str = "rb", *, codec: Any = None, level: int = 0,
                 chain: Any = None, frame_size: Optional[int] = None, threads: int = 0,
                 memory: Optional[int] = None) -> None:
        super().__init__()
        if mode not in ("r", "rb", "w", "wb", "a", "ab", "x", "xb"):
            raise ValueError(f"invalid mode {mode!r} (r, w, a or x, with b)")
        self._mode = mode[0]
        self._owned: Optional[IO[bytes]] = None
        # The writer first: options it refuses must not have truncated the file.
        writer = None
        if self._mode != "r":
            writer = ContainerWriter(codec, level, chain=chain, frame_size=frame_size, threads=threads, memory=memory)
        elif codec is not None or level != 0 or chain is not None or frame_size is not None:
            raise ValueError("codec, level, chain and frame_size are for writing: a container names its own")
        if isinstance(file, (str, bytes, os.PathLike)):
            self._owned = builtins.open(file, self._mode + "b")
            self._fp: IO[bytes] = self._owned
            self.name = os.fsdecode(file)
        elif hasattr(file, "read" if self._mode == "r" else "write"):
            self._fp = file
            self.name = getattr(file, "name", "")
        else:
            raise TypeError("file must be a path (str, bytes, os.PathLike) or a binary file object")
        try:
            self._writer: Optional[ContainerWriter] = writer
            self._raw: Optional[_RawReader] = None
            self._buffer: Optional[io.BufferedReader] = None
            if self._mode == "r":
                self._raw = _RawReader(self._fp, threads, memory)
                self._buffer = io.BufferedReader(self._raw, _READ_CHUNK)
        except BaseException:
            if self._owned is not None:
                self._owned.close()
            raise
        self._size = 0

    @property
    def mode(self) -> str:
        return self._mode + "b"

    # -- state

    def readable(self) -> bool:
        """Whether the file was opened for reading."""
        self._check_open()
        return self._mode == "r"

    def writable(self) -> bool:
        """Whether the file was opened for writing."""
        self._check_open()
        return self._mode != "r"

    def seekable(self) -> bool:
        """False: a container is read and written from start to end."""
        return False

    @property
    def closed(self) -> bool:
        return self._fp is None  # type: ignore[comparison-overlap]

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_mode(self, reading: bool) -> None:
        self._check_open()
        if reading and self._mode != "r":
            raise io.UnsupportedOperation("not open for reading")
        if not reading and self._mode == "r":
            raise io.UnsupportedOperation("not open for writing")

    def fileno(self) -> int:
        """The file descriptor of the underlying file."""
        return self._fp.fileno()

    def tell(self) -> int:
        """The position in the content: bytes read or written so far."""
        self._check_open()
        return self._size

    def info(self) -> dict:
        """What the stream has read or written so far (see ContainerReader.info)."""
        self._check_open()
        return self._raw.info() if self._raw is not None else self._writer.info()  # type: ignore[union-attr]

    # -- reading

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to `size` bytes of content (all the rest for -1 or None)."""
        self._check_mode(True)
        assert self._buffer is not None
        data = self._buffer.read(size)
        self._size += len(data)
        return data

    def read1(self, size: int = -1) -> bytes:
        """Up to `size` bytes of content, with at most one read of the underlying file."""
        self._check_mode(True)
        assert self._buffer is not None
        data = self._buffer.read1(size)
        self._size += len(data)
        return data

    def readinto(self, b: Any) -> int:
        """Reads content into the writable buffer `b`; returns how many bytes (0 at the end)."""
        self._check_mode(True)
        assert self._buffer is not None
        n = self._buffer.readinto(b)
        self._size += n
        return n

    def readinto1(self, b: Any) -> int:
        """As readinto, with at most one read of the underlying file."""
        self._check_mode(True)
        assert self._buffer is not None
        n = self._buffer.readinto1(b)
        self._size += n
        return n

    def peek(self, n: int = 0) -> bytes:
        """Content ahead, without moving past it (at least one byte unless at the end)."""
        self._check_mode(True)
        assert self._buffer is not None
        return self._buffer.peek(n)

    def readline(self, size: Optional[int] = -1) -> bytes:
        """Content up to and including the next newline (at most `size` bytes)."""
        self._check_mode(True)
        assert self._buffer is not None
        line = self._buffer.readline(size)
        self._size += len(line)
        return line

    # -- writing

    def write(self, data: Any) -> int:
        """Adds `data` (any bytes-like object) to the content; returns its length."""
        self._check_mode(False)
        assert self._writer is not None
        with memoryview(data) as view:
            length = view.nbytes
            stored = self._writer.compress(view)
        if stored:
            self._fp.write(stored)
        self._size += length
        return length

    def flush(self) -> None:
        """Writes the container bytes ready so far to the file and flushes it.

        A frame is written once complete: content of an incomplete frame
        stays in the writer until it fills or the file is closed."""
        self._check_open()
        if self._mode != "r":
            self._fp.flush()

    def close(self) -> None:
        """Finishes the container (writing modes) and closes the file if open() opened it."""
        if self.closed:
            return
        try:
            if self._writer is not None and not self._writer.finished:
                self._fp.write(self._writer.flush())
                self._fp.flush()
        finally:
            owned, self._owned = self._owned, None
            self._fp = None  # type: ignore[assignment]
            self._buffer = None
            self._raw = None
            self._writer = None
            if owned is not None:
                owned.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else self.mode
        return f"<orvane.OrvaneFile {self.name!r} {state}>"


def open(file: _PathOrFile, mode: str = "rb", *, codec: Any = None, level: int = 0, chain: Any = None,
         frame_size: Optional[int] = None, threads: int = 0, memory: Optional[int] = None,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[OrvaneFile, io.TextIOWrapper]:
    """Opens a container file, as :func:`gzip.open` opens a gzip file.

    ``file`` is a path or an existing binary file object. ``mode`` is "r",
    "w", "a" or "x" with "b" (binary, the default: an :class:`OrvaneFile`) or
    "t" (text: an :class:`io.TextIOWrapper` over it, with ``encoding``,
    ``errors`` and ``newline``).

    Writing: ``codec=None`` writes what the library writes by default, else a
    codec name or number, a chain "lz+huffman-block" or a list of codecs;
    ``chain`` adds codecs after it; ``level`` is for every codec of the chain
    that takes levels (0: each one's default); ``frame_size`` the content
    bytes per frame (None: the library's default, 1 MiB). Reading and
    writing: ``threads`` 0 for no worker threads, -1 for one per CPU, N for N
    workers; ``memory`` the budget in bytes of the frames in flight (None:
    the library's default).
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode {mode!r}")
        binary_mode = mode.replace("t", "")
    else:
        if encoding is not None:
            raise ValueError("encoding is for text mode")
        if errors is not None:
            raise ValueError("errors is for text mode")
        if newline is not None:
            raise ValueError("newline is for text mode")
        binary_mode = mode
    if binary_mode in ("r", "w", "a", "x"):
        binary_mode += "b"
    stream = OrvaneFile(file, binary_mode, codec=codec, level=level, chain=chain, frame_size=frame_size,
                        threads=threads, memory=memory)
    if "t" in mode:
        return io.TextIOWrapper(stream, encoding=io.text_encoding(encoding), errors=errors, newline=newline)
    return stream
