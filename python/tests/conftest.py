"""Shared fixtures of the package's tests.

scripts/test.sh runs them with the CMake build's package on PYTHONPATH and
sets ORVANE_TOOL (the orvane tool of the same build); run alone, the tests that
need the tool are skipped.
"""

from __future__ import annotations

import os
import random
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
DATA = Path(os.environ.get("ORVANE_TEST_DATA", TOP / "tests" / "data"))


@pytest.fixture(scope="session")
def data_dir() -> Path:
    return DATA


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("ORVANE_TOOL", "")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("ORVANE_TOOL does not name the orvane tool (scripts/test.sh sets it)")
    return path


def sample_inputs() -> dict[str, bytes]:
    """Inputs of the shapes each codec is made for, and a few edge cases."""
    rng = random.Random(1234)
    text = (DATA / "samples" / "words.txt").read_bytes()[:20000]
    ints = b"".join(rng.randrange(0, 300).to_bytes(4, "little") for _ in range(2000))
    return {
        "one": b"a",
        "two": b"ab",
        "text": text,
        "runs": b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 400) for _ in range(100)),
        "random": rng.randbytes(5000),
        "int32": ints,
        "zeros": bytes(70000),
    }
