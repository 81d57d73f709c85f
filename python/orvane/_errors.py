"""The exceptions of the orvane package: one class per result code of the library.

Every class derives from :class:`Error`, itself a :class:`ValueError`, and
carries the code's number (``code``), the library's text for it (``name``) and
the message of the call that failed (``str(error)``, also ``message``). Running
out of memory is :class:`MemoryError`, a worker thread that cannot start is
:class:`OSError`, and an invalid argument is :class:`ValueError` or
:class:`TypeError`: those are not orvane errors but Python's own.
"""

from __future__ import annotations

__all__ = [
    "Error",
    "CorruptError",
    "TruncatedError",
    "DestinationTooSmallError",
    "LimitError",
    "UnknownCodecError",
    "NotContainerError",
    "UnsupportedVersionError",
    "ChecksumError",
    "FrameOrderError",
    "OverBudgetError",
    "TrailingDataError",
    "AmbiguousError",
]


class Error(ValueError):
    """An error the orvane library reported.

    ``code`` is the library's result code (an int), ``name`` its text
    ("checksum mismatch"), and ``message`` (also ``str(error)``) what went
    wrong, with its place where the library names one.
    """

    #: The library's result code; set on each subclass when the extension loads.
    code: int = -1
    #: The library's text for the code.
    name: str = "orvane error"

    def __init__(self, message: str | None = None, code: int | None = None, name: str | None = None) -> None:
        if code is not None:
            self.code = code
        if name is not None:
            self.name = name
        self.message = message if message is not None else self.name
        super().__init__(self.message)

    def __reduce__(self):  # type: ignore[override]
        # The attributes travel with the exception (to Dask workers, say): the
        # default reduction would keep only the message.
        return (type(self), (self.message, self.code, self.name), self.__dict__.copy())

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.message!r}, code={self.code}, name={self.name!r})"


class CorruptError(Error):
    """A stored form or a container is damaged, or is no codec's stored form."""


class TruncatedError(Error):
    """The input ends before the stored form or the container does."""


class DestinationTooSmallError(Error):
    """The destination buffer is smaller than the content (decompress_into)."""


class LimitError(Error):
    """A size above what the format or the caller (max_size) allows."""


class UnknownCodecError(Error):
    """A codec name or number that names no codec."""


class NotContainerError(Error):
    """The input does not start with the container's magic."""


class UnsupportedVersionError(Error):
    """A container version this library does not read."""


class ChecksumError(Error):
    """A frame's content does not match its check value."""


class FrameOrderError(Error):
    """Frames reordered, repeated, left out or taken from another container."""


class OverBudgetError(Error):
    """The work needs more memory than the budget (``memory``) allows."""


class TrailingDataError(Error):
    """Bytes after a container's end that start no further container."""


class AmbiguousError(Error):
    """A blob is the stored form of several codecs, of different contents."""


# The result codes of orvane.h, fixed by the library (new codes come at the end).
_BY_CODE: dict[int, type[Error]] = {
    1: CorruptError,
    2: TruncatedError,
    3: DestinationTooSmallError,
    4: LimitError,
    5: UnknownCodecError,
    8: NotContainerError,
    9: UnsupportedVersionError,
    10: ChecksumError,
    11: FrameOrderError,
    12: OverBudgetError,
    13: TrailingDataError,
    15: AmbiguousError,
}
