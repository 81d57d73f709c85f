#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: the six C functions
# and every function orvane/orvane.h declares are there with plain C names, and
# every other exported symbol belongs to the library's own namespace (classes,
# their vtables and type information).
set -euo pipefail
lib=${1:?usage: check_symbols.sh liborvane_data.so}

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == liborvane_data.so.* ]] || { echo "unexpected SONAME '$soname'"; exit 1; }

defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtDdBbRrVvWwiu]$/ {print $3}' | sort)
status=0
header=$(dirname "$0")/../../include/orvane/orvane.h
own=$(sed -n 's/^ORVANE_API .*[ *]\(orvane_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
[[ $(wc -l <<<"$own") -ge 3 ]] || { echo "no functions found in $header"; exit 1; }
c_functions="CreateCompression|DeleteCompression|Compress|Decompress|GetSize|GetResult|${own//$'\n'/|}"
for name in ${c_functions//|/ }; do
    if ! grep -qx "$name" <<<"$defined"; then
        echo "missing C function: $name"; status=1
    fi
done
# Mangled names of namespace Orvane: functions, vtables, typeinfo and their names, guards.
stray=$(grep -vxE "$c_functions" <<<"$defined" \
        | grep -vE '^_Z(N|TVN|TIN|TSN|Thn[0-9]+_N|GVZN|ZN)?K?6Orvane' || true)
if [[ -n $stray ]]; then
    echo "symbols outside the library's interface:"; echo "$stray"; status=1
fi
exit $status
