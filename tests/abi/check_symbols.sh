#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: the six C functions
# are there with plain C names, and every other exported symbol belongs to the
# library's own namespace (classes, their vtables and type information).
set -euo pipefail
lib=${1:?usage: check_symbols.sh liborvane_data.so}

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == liborvane_data.so.* ]] || { echo "unexpected SONAME '$soname'"; exit 1; }

defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtDdBbRrVvWwiu]$/ {print $3}' | sort)
status=0
for name in CreateCompression DeleteCompression Compress Decompress GetSize GetResult; do
    if ! grep -qx "$name" <<<"$defined"; then
        echo "missing C function: $name"; status=1
    fi
done
# Mangled names of namespace Orvane: functions, vtables, typeinfo and their names, guards.
stray=$(grep -vxE 'CreateCompression|DeleteCompression|Compress|Decompress|GetSize|GetResult' <<<"$defined" \
        | grep -vE '^_Z(N|TVN|TIN|TSN|Thn[0-9]+_N|GVZN|ZN)?K?6Orvane' || true)
if [[ -n $stray ]]; then
    echo "symbols outside the library's interface:"; echo "$stray"; status=1
fi
exit $status
