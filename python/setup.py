"""Builds the extension module orvane._orvane with the library's code linked in.

The library's sources are compiled from ../src and ../include (pip builds in
the tree, so they are one level up) with the flags of the CMake build that
matter: C++20, hidden visibility, -O2. The list of sources is the library's
own, read from the top CMakeLists.txt, less the XML side the package does not
use (so neither libxml2 nor anything else is needed beside the wheel). The
container's xxHash is header-only (XXH_INLINE_ALL in the library), from
Debian's libxxhash-dev. The objects are compiled in parallel.
"""

from __future__ import annotations

import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
TOP = HERE.parent


def library_version() -> str:
    header = (TOP / "include" / "orvane" / "orvane.h").read_text(encoding="utf-8")
    found = re.search(r'^#define ORVANE_VERSION_STRING "([^"]+)"', header, re.M)
    if not found:
        sys.exit("setup.py: ORVANE_VERSION_STRING not found in include/orvane/orvane.h")
    return found.group(1)


def library_sources() -> list[str]:
    cmake = (TOP / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"set\(ORVANE_LIBRARY_SOURCES(.*?)\)", cmake, re.S)
    if not found:
        sys.exit("setup.py: ORVANE_LIBRARY_SOURCES not found in CMakeLists.txt")
    # Paths relative to this directory, as setuptools wants them.
    sources = []
    for line in found.group(1).splitlines():
        entry = line.split("#", 1)[0].strip()
        # The XML document files sit on the platform layer (libxml2): not here.
        if entry.endswith(".cpp") and not entry.startswith("src/xml/"):
            sources.append("../" + entry)
    return sources


class ParallelBuildExt(build_ext):
    """build_ext compiling one extension's sources side by side."""

    def build_extensions(self) -> None:
        compiler = self.compiler
        compile_one = compiler.compile
        jobs = int(os.environ.get("ORVANE_BUILD_JOBS", "0")) or os.cpu_count() or 1

        def compile_all(sources, output_dir=None, *args, **kwargs):
            # The object folders first: distutils' own folder cache is not
            # meant for threads.
            for obj in compiler.object_filenames(sources, output_dir=output_dir):
                os.makedirs(os.path.dirname(obj) or ".", exist_ok=True)
            kwargs["output_dir"] = output_dir
            with ThreadPoolExecutor(max_workers=jobs) as pool:
                parts = pool.map(lambda source: compile_one([source], *args, **kwargs), sources)
                return [obj for objects in parts for obj in objects]

        compiler.compile = compile_all
        # Python's own C flags: -Wstrict-prototypes means nothing to C++, and
        # debug information (-g) only makes the build slower and the wheel larger.
        for command in (compiler.compiler_so, compiler.linker_so):
            command[:] = [flag for flag in command if flag not in ("-Wstrict-prototypes", "-g")]
        super().build_extensions()


def pybind11_include() -> str:
    import pybind11

    return pybind11.get_include()


extension = Extension(
    "orvane._orvane",
    sources=["src/_orvane.cpp"] + library_sources(),
    include_dirs=["../include", "../src", pybind11_include()],
    # The library's objects as the static archive has them (no DLL import or export).
    define_macros=[("ORVANE_DATA_STATIC", None), ("NDEBUG", None)],
    extra_compile_args=["-std=c++20", "-O2", "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-pthread"],
    extra_link_args=["-pthread", "-Wl,--version-script=" + str(HERE / "orvane.map")],
    language="c++",
)

setup(
    version=library_version(),
    ext_modules=[extension],
    cmdclass={"build_ext": ParallelBuildExt},
)
