"""Small result types of the orvane package."""

from __future__ import annotations

from typing import NamedTuple

__all__ = ["Candidate", "Levels"]


class Candidate(NamedTuple):
    """One codec whose stored form a blob parses as (see :func:`orvane.identify`)."""

    #: The codec's name ("lz").
    codec: str
    #: The number of bytes the blob decodes to by this codec.
    decoded_size: int
    #: Whether the codec's encoder, at its default level, writes exactly this blob.
    exact: bool


class Levels(NamedTuple):
    """The levels a codec's encoder takes (see :func:`orvane.codec_levels`)."""

    #: The lowest level other than 0 (0 when the codec has none).
    min: int
    #: The highest level (0 when the codec has none).
    max: int
    #: The level 0 stands for.
    default: int
