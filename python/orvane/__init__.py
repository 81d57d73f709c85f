"""orvane: the Orvane Data codecs and checksummed container for Python.

Six lossless codecs with byte-exact stored formats, and the library's
checksummed streaming container, in the conventions of :mod:`zlib` and
:mod:`gzip`:

>>> import orvane
>>> blob = orvane.compress(b"abracadabra" * 100, "lz", 9)
>>> orvane.decompress(blob, "lz")[:11]
b'abracadabra'
>>> orvane.container_decompress(orvane.container_compress(b"hello"))
b'hello'

Stored forms (one codec's bytes for one input, no header of the package's
own): :func:`compress`, :func:`decompress`, :func:`decompress_into`,
:func:`decoded_size`, :func:`compress_bound`, :func:`identify`,
:func:`identify_codec`. Codecs are named by :data:`CODECS` ("rle", "huffman",
"huffman-block", "shannon-fano", "lz", "rice") or by their numbers 0 to 5.

The container: :func:`open` for files (as :func:`gzip.open`), the
incremental :class:`ContainerWriter` and :class:`ContainerReader` (as
``zlib.compressobj``), :func:`container_compress` and
:func:`container_decompress` in memory, :data:`CONTAINER_MAGIC` and
:func:`is_container` to tell one from a bare stored form.

Every input is any object with the buffer protocol (bytes, bytearray,
memoryview, mmap, numpy arrays), read in place. The GIL is released while
the library works, so threads decode side by side. Errors the library
reports are subclasses of :class:`Error` (a :class:`ValueError`).
"""

from __future__ import annotations

from . import _orvane
from ._errors import (
    AmbiguousError,
    ChecksumError,
    CorruptError,
    DestinationTooSmallError,
    Error,
    FrameOrderError,
    LimitError,
    NotContainerError,
    OverBudgetError,
    TrailingDataError,
    TruncatedError,
    UnknownCodecError,
    UnsupportedVersionError,
)
from ._file import OrvaneFile, open
from ._orvane import (
    CODECS,
    CONTAINER_MAGIC,
    ContainerReader,
    ContainerWriter,
    codec_levels,
    codec_name,
    codec_number,
    compress,
    compress_bound,
    container_compress,
    container_decompress,
    decoded_size,
    decompress,
    decompress_into,
    identify,
    identify_codec,
    is_container,
    library_version,
)
from ._types import Candidate, Levels

#: The package's version: the version of the library it was built from.
__version__: str = _orvane.HEADER_VERSION

__all__ = [
    "CODECS",
    "CONTAINER_MAGIC",
    "AmbiguousError",
    "Candidate",
    "ChecksumError",
    "ContainerReader",
    "ContainerWriter",
    "CorruptError",
    "DestinationTooSmallError",
    "Error",
    "FrameOrderError",
    "Levels",
    "LimitError",
    "NotContainerError",
    "OverBudgetError",
    "TrailingDataError",
    "TruncatedError",
    "UnknownCodecError",
    "UnsupportedVersionError",
    "codec_levels",
    "codec_name",
    "codec_number",
    "compress",
    "compress_bound",
    "container_compress",
    "container_decompress",
    "decoded_size",
    "decompress",
    "decompress_into",
    "identify",
    "identify_codec",
    "is_container",
    "library_version",
    "open",
    "OrvaneFile",
]
