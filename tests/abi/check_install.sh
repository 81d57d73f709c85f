#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs two tiny
# consumers against it: a C99 program through pkg-config and the C header, and
# a C++17 program through find_package(OrvaneData) and the classes.
set -euo pipefail
build=${1:?build dir}; consumers=${2:?consumer sources}; work=${3:?scratch dir}
rm -rf "$work"; mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(dirname "$(find "$prefix" -name 'liborvane_data.so' | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumers/c_consumer.c" \
   $(pkg-config --cflags --libs orvane-data) -o "$work/c_consumer"
LD_LIBRARY_PATH=$libdir "$work/c_consumer"

cmake -S "$consumers" -B "$work/cpp" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cpp" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cpp/cpp_consumer"
echo "installed consumers: ok"
