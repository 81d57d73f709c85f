#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs two tiny
# consumers against it: a C99 program through pkg-config and the C headers, and
# a C++17 program through find_package(OrvaneData), the classes and orvane.hpp;
# both again with plain flags (-I<prefix>/include alone) and through
# add_subdirectory of the source tree. Every README snippet compiles all three
# ways, and the installed tool runs from the prefix without the loader's help.
set -euo pipefail
#   check_install.sh BUILD CONSUMERS SCRATCH [C-FLAGS] [TOOLCHAIN-FILE]
# The last two carry a cross build's target (-m32 and its toolchain file) over
# to the consumers.
build=${1:?build dir}; consumers=${2:?consumer sources}; work=${3:?scratch dir}
cflags=${4:-}; toolchain=${5:-}
rm -rf "$work"; mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(dirname "$(find "$prefix" -name 'liborvane_data.so' | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2086 # the flags are a list
# The C consumer checks that orvane.h and the library have the package's version.
version=$(pkg-config --modversion orvane-data)
cc $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror -DORVANE_EXPECTED_VERSION="\"$version\"" \
   "$consumers/c_consumer.c" $(pkg-config --cflags --libs orvane-data) -o "$work/c_consumer"
LD_LIBRARY_PATH=$libdir "$work/c_consumer"

# The same files in a multi-level libdir (lib/x86_64-linux-gnu, as Debian
# installs under /usr), with the package file written for that layout.
multi=$work/multiarch
mkdir -p "$multi/lib/x86_64-linux-gnu"
cp -a "$prefix/include" "$multi/"
cp -a "$libdir"/liborvane_data.so* "$multi/lib/x86_64-linux-gnu/"
cmake -DOUTPUT="$multi/lib/x86_64-linux-gnu/pkgconfig/orvane-data.pc" -DPREFIX="$multi" \
      -DLIBDIR=lib/x86_64-linux-gnu -DINCLUDEDIR=include -DVERSION="$version" -P "$consumers/../../cmake/PkgConfigFile.cmake"
[[ $(PKG_CONFIG_PATH=$multi/lib/x86_64-linux-gnu/pkgconfig pkg-config --variable=libdir orvane-data) -ef \
   $multi/lib/x86_64-linux-gnu ]] || { echo "pkg-config gives the wrong libdir for a multi-level layout"; exit 1; }
# shellcheck disable=SC2086 # the flags are a list
cc $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror -DORVANE_EXPECTED_VERSION="\"$version\"" "$consumers/c_consumer.c" \
   $(PKG_CONFIG_PATH=$multi/lib/x86_64-linux-gnu/pkgconfig pkg-config --cflags --libs orvane-data) -o "$work/c_multi"
LD_LIBRARY_PATH=$multi/lib/x86_64-linux-gnu "$work/c_multi" > /dev/null

# Every C and C++ snippet of the README that includes a header of the library
# compiles as shown, against the installed headers, without a warning.
readme=$consumers/../../README.md
awk -v dir="$work/snippets" 'BEGIN { n = 0 }
    /^```(c|cpp)$/ { lang = substr($0, 4); n++; file = dir "/snippet" n "." lang; body = ""; inside = 1; next }
    /^```$/ && inside { if (body ~ /#include <orvane/) printf "%s", body > file; inside = 0; next }
    inside { body = body $0 "\n" }' "$(mkdir -p "$work/snippets" && echo "$readme")"
snippets=("$work"/snippets/*)
[[ ${#snippets[@]} -ge 3 ]] || { echo "found ${#snippets[@]} README snippets, expected at least 3"; exit 1; }
for snippet in "${snippets[@]}"; do
    case $snippet in
    *.c) compiler=(cc -std=c99) ;;
    *) compiler=(c++ -std=c++17) ;;
    esac
    # shellcheck disable=SC2086 # the flags are a list
    "${compiler[@]}" $cflags -Wall -Wextra -Werror -c "$snippet" -o "$snippet.o" \
        $(pkg-config --cflags orvane-data) || { echo "README snippet does not compile: $snippet"; exit 1; }
done

# Plain flags: the one include root, the library by name.
# shellcheck disable=SC2086 # the flags are a list
cc $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror -DORVANE_EXPECTED_VERSION="\"$version\"" \
   "$consumers/c_consumer.c" -I"$prefix/include" -L"$libdir" -lorvane_data -o "$work/c_plain"
LD_LIBRARY_PATH=$libdir "$work/c_plain" > /dev/null
# shellcheck disable=SC2086 # the flags are a list
c++ $cflags -std=c++17 -Wall -Wextra -Wpedantic -Werror -DORVANE_EXPECTED_VERSION="\"$version\"" \
    "$consumers/cpp_consumer.cpp" -I"$prefix/include" -L"$libdir" -lorvane_data -o "$work/cpp_plain"
LD_LIBRARY_PATH=$libdir "$work/cpp_plain" > /dev/null
for snippet in "${snippets[@]}"; do
    case $snippet in
    *.c) compiler=(cc -std=c99) ;;
    *) compiler=(c++ -std=c++17) ;;
    esac
    # shellcheck disable=SC2086 # the flags are a list
    "${compiler[@]}" $cflags -Wall -Wextra -Werror -c "$snippet" -o "$snippet.plain.o" -I"$prefix/include" ||
        { echo "README snippet does not compile with -I<prefix>/include alone: $snippet"; exit 1; }
done

# The installed tool finds its library from the prefix, with no loader path set.
echo "a line to keep" > "$work/sample"
env -u LD_LIBRARY_PATH "$prefix/bin/orvane" -q -c "$work/sample" | env -u LD_LIBRARY_PATH "$prefix/bin/orvane" -q -dc |
    cmp -s - "$work/sample" || { echo "the installed orvane does not run from its prefix"; exit 1; }

# The README's "Using the tool" runs as written, line after line, with the
# installed bin/ on the PATH: FILE a text, dir a folder, FILE... the file alone.
tour=$work/tour
mkdir -p "$tour/dir/sub" "$tour/shims"
seq 1 20000 | sed 's/$/ lines of a text to compress/' > "$tour/FILE"
seq 1 500 > "$tour/dir/a"; printf 'b\n' > "$tour/dir/sub/b"
cp "$tour/FILE" "$tour/FILE.original"
printf '#!/bin/sh\nexec cat "$@"\n' > "$tour/shims/less" && chmod +x "$tour/shims/less" # no pager in a test
awk '/^## Using the tool/ { section = 1; next } /^## / { section = 0 }
     section && /^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme" > "$tour/commands"
[[ -s $tour/commands ]] || { echo "no sh block under the README's Using the tool"; exit 1; }
while IFS= read -r line; do
    command=${line%%  #*}
    command=${command//FILE.../FILE}
    (cd "$tour" && env -u LD_LIBRARY_PATH PATH="$prefix/bin:$tour/shims:$PATH" \
        bash -euo pipefail -c "$command" > "$tour/out" 2> "$tour/err") ||
        { echo "README's Using the tool fails at: $line"; cat "$tour/err"; exit 1; }
done < "$tour/commands"
cmp -s "$tour/FILE" "$tour/FILE.original" || { echo "README's Using the tool does not give FILE back"; exit 1; }

# add_subdirectory of the source tree, with the snippets.
cmake -S "$consumers/add_subdirectory" -B "$work/subdirectory" -G Ninja -DORVANE_SOURCE_DIR="$consumers/../.." \
      -DORVANE_SNIPPETS="$(IFS=';'; echo "${snippets[*]}")" ${cflags:+-DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags"} \
      ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/subdirectory" >/dev/null
"$work/subdirectory/cpp_consumer" > /dev/null
"$work/subdirectory/c_consumer" > /dev/null

cmake -S "$consumers" -B "$work/cpp" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/cpp" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cpp/cpp_consumer"
echo "installed consumers: ok"
