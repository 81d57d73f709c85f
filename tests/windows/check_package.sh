#!/usr/bin/env bash
# Builds the Windows ZIP with CPack, checks what it holds, then builds the C++
# host against the unpacked ZIP alone (its headers, import library and DLLs)
# and runs it under wine from the unpacked bin folder; then the same host again
# as a CMake project would build it with the project's MinGW toolchain file,
# through find_package(OrvaneData) and the way the README gives.
#   check_package.sh BUILD_DIR CXX WINE_RUN WINE_PREFIX HOST_SOURCE TOOLCHAIN_FILE
set -euo pipefail
build=$1 cxx=$2 wine_run=$3 prefix=$4 host=$5 toolchain=$6
work=$build/package-check
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
zips=("$work"/orvane-data-*.zip)
[[ -f ${zips[0]} ]] || { echo "cpack wrote no ZIP"; exit 1; }
zip=${zips[0]}
top=$(basename "$zip" .zip)
listing=$(cd "$work" && cmake -E tar tf "$zip")

status=0
for wanted in bin/orvane_data.dll bin/libstdc++-6.dll bin/libwinpthread-1.dll \
              lib/liborvane_data.dll.a lib/orvane_data.def \
              include/orvane/api/orvane_data.h include/orvane/export/orvane_export.h \
              include/orvane/orvane.h include/orvane/orvane.hpp share/doc/OrvaneData/api.md \
              share/doc/OrvaneData/container.md \
              include/orvane/compression/Compression.h include/orvane/xml/XMLFileInterface.h \
              include/orvane/platform/Platform.h include/orvane/platform/windows/WindowsPlatform.h \
              lib/cmake/OrvaneData/OrvaneDataConfig.cmake share/doc/OrvaneData/README.md \
              share/doc/OrvaneData/formats.md; do
    grep -qx "$top/$wanted" <<<"$listing" || { echo "missing from the ZIP: $wanted"; status=1; }
done
grep -q "$top/bin/libgcc_s_.*-1.dll" <<<"$listing" || { echo "missing from the ZIP: libgcc_s"; status=1; }
# Nothing of the stand-in and nothing internal.
if grep -E '/posix/|/internal/' <<<"$listing"; then echo "the ZIP holds headers it should not"; status=1; fi
[[ $status -eq 0 ]] || exit 1

(cd "$work" && cmake -E tar xf "$zip")
root=$work/$top
"$cxx" -std=c++17 -O1 -Wall -Wextra -DNOMINMAX -I"$root/include" -shared-libgcc "$host" \
    -L"$root/lib" -lorvane_data -lole32 -loleaut32 -luuid -o "$root/bin/host.exe"
"$wine_run" "$prefix" "$root/bin/host.exe"

# The toolchain file searches for packages only below the MinGW root
# (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY), which re-roots CMAKE_PREFIX_PATH
# there; OrvaneData_DIR names the package's folder as it is.
project=$work/cmake-host
mkdir -p "$project"
cat > "$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ZipHost CXX)
find_package(OrvaneData REQUIRED)
add_executable(host "$host")
set_target_properties(host PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON)
target_compile_definitions(host PRIVATE NOMINMAX)
target_link_libraries(host PRIVATE Orvane::Data ole32 oleaut32 uuid)
CMAKE
cmake -S "$project" -B "$project/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DOrvaneData_DIR="$root/lib/cmake/OrvaneData" > "$project/configure.log" 2>&1 ||
    { cat "$project/configure.log"; echo "find_package(OrvaneData) with OrvaneData_DIR and the toolchain file fails"; exit 1; }
cmake --build "$project/build" > "$project/build.log" 2>&1 || { cat "$project/build.log"; exit 1; }
cp "$project/build/host.exe" "$root/bin/cmake-host.exe"
"$wine_run" "$prefix" "$root/bin/cmake-host.exe"
