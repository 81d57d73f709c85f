"""The package as a whole: every public name documented and typed, help()
readable, the stub of the extension module in step with the module."""

from __future__ import annotations

import ast
import inspect
import pydoc
from pathlib import Path

import orvane
from orvane import _orvane

PACKAGE = Path(orvane.__file__).parent


def stub_names() -> dict[str, set[str]]:
    """Top-level names of _orvane.pyi, and each class's members."""
    tree = ast.parse((PACKAGE / "_orvane.pyi").read_text())
    names: dict[str, set[str]] = {"": set()}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[""].add(node.name)
            if isinstance(node, ast.ClassDef):
                names[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names[""].add(node.target.id)
    return names


def public(obj) -> set[str]:
    return {n for n in dir(obj) if not n.startswith("_")}


def test_stub_matches_the_module() -> None:
    stub = stub_names()
    assert stub[""] == public(_orvane)
    for cls in (_orvane.ContainerWriter, _orvane.ContainerReader):
        assert stub[cls.__name__] - {"__init__"} == public(cls)


def test_every_public_name_is_exported_and_documented() -> None:
    assert set(orvane.__all__) <= set(dir(orvane))
    assert public(_orvane) - {"CHAIN_MAX", "FRAME_SIZE_MIN", "FRAME_SIZE_MAX", "MEMORY_BUDGET_MIN",
                              "HEADER_VERSION"} <= set(orvane.__all__)
    for name in orvane.__all__:
        obj = getattr(orvane, name)
        if callable(obj):
            assert inspect.getdoc(obj), name
        if inspect.isclass(obj):
            for member, value in vars(obj).items():
                if not member.startswith("_") and callable(value):
                    assert inspect.getdoc(value), f"{name}.{member}"
    assert (PACKAGE / "py.typed").exists()


def test_help_reads_well() -> None:
    text = pydoc.render_doc(orvane, renderer=pydoc.plaintext)
    for expected in ("compress(data, codec=\"lz\", level=0)", "class ChecksumError", "open(file",
                     "container_decompress(data, *, threads=0"):
        assert expected in text, expected
    assert "Writes one container incrementally" in text and "Reads containers incrementally" in text
