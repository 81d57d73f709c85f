"""The package installs offline as Debian ships the tools: a virtual
environment over the system's site packages, pip without the package index
or build isolation, and nothing but the project's sources."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import TOP

DEBIAN_PYTHON = "/usr/bin/python3"


def offline_tools_missing() -> str:
    if not os.access(DEBIAN_PYTHON, os.X_OK):
        return "no /usr/bin/python3"
    for module in ("venv", "pip", "setuptools", "pybind11"):
        probe = subprocess.run([DEBIAN_PYTHON, "-c", f"import {module}"], capture_output=True)
        if probe.returncode != 0:
            return f"Debian's python3 lacks {module}"
    return ""


@pytest.mark.install
@pytest.mark.skipif(bool(offline_tools_missing()), reason=offline_tools_missing() or "tools present")
def test_offline_pip_install(tmp_path: Path) -> None:
    # The sources the package builds from, copied apart, so that the build
    # writes nothing into the tree and uses nothing else of it.
    tree = tmp_path / "tree"
    for part in ("include", "src", "python"):
        shutil.copytree(TOP / part, tree / part,
                        ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", ".pytest_cache"))
    shutil.copy2(TOP / "CMakeLists.txt", tree / "CMakeLists.txt")
    venv = tmp_path / "venv"
    subprocess.run([DEBIAN_PYTHON, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)  # the CMake build's package must not stand in for the installed one
    install = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index",
                              str(tree / "python")], env=env, capture_output=True, text=True)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]
    check = ("import orvane, pathlib\n"
             "blob = bytes(range(256)) * 64\n"
             "assert orvane.decompress(orvane.compress(blob, 'lz', 9), 'lz') == blob\n"
             "assert orvane.container_decompress(orvane.container_compress(blob)) == blob\n"
             "print(orvane.__version__, pathlib.Path(orvane.__file__).parent)\n")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", check], env=env, cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    version, where = run.stdout.split()
    assert version == (TOP / "include" / "orvane" / "orvane.h").read_text().split(
        '#define ORVANE_VERSION_STRING "')[1].split('"')[0]
    assert Path(where).is_relative_to(venv)
    # The module needs no library of the project at run time.
    module = next(Path(where).glob("_orvane*.so"))
    needed = subprocess.run(["ldd", str(module)], capture_output=True, text=True).stdout
    assert "orvane" not in needed.replace(str(module), "") and "libxml2" not in needed and "xxhash" not in needed
    assert (venv / "bin" / "orvane-recode").exists()
