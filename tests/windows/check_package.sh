#!/usr/bin/env bash
# Builds the Windows ZIP with CPack, checks what it holds, then builds the C++
# host against the unpacked ZIP alone (its headers, import library and DLLs)
# and runs it under wine from the unpacked bin folder.
#   check_package.sh BUILD_DIR CXX WINE_RUN WINE_PREFIX HOST_SOURCE
set -euo pipefail
build=$1 cxx=$2 wine_run=$3 prefix=$4 host=$5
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
