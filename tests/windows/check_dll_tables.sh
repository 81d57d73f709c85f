#!/usr/bin/env bash
# Checks the export and import tables of orvane_data.dll (objdump -p):
# - exports: the six C functions and every function of orvane/orvane.h under
#   their plain names (no underscore, no @n stdcall suffix), the exported
#   classes of Orvane::Data::Compression and Orvane::Data::Xml, and nothing outside namespace Orvane; the .def file the
#   linker wrote lists exactly the same names;
# - imports: the DLL and the run-time DLLs shipped beside it load nothing but
#   the system's own DLLs and each other.
#   check_dll_tables.sh OBJDUMP DIR     (DIR holds orvane_data.dll, its .def and the run-time DLLs)
set -euo pipefail
objdump=${1:?usage: check_dll_tables.sh OBJDUMP DIR}
dir=${2:?usage: check_dll_tables.sh OBJDUMP DIR}
dll=$dir/orvane_data.dll
status=0
fail() { echo "$*"; status=1; }

exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
[[ -n $exports ]] || { echo "no export table in $dll"; exit 1; }

header=$(dirname "$0")/../../include/orvane/orvane.h
own=$(sed -n 's/^ORVANE_API .*[ *]\(orvane_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
[[ $(wc -l <<<"$own") -ge 3 ]] || { echo "no functions found in $header"; exit 1; }
c_functions="CreateCompression|DeleteCompression|Compress|Decompress|GetSize|GetResult|${own//$'\n'/|}"
for name in ${c_functions//|/ }; do
    grep -qx "$name" <<<"$exports" || fail "missing C function: $name"
done
# Functions, vtables, type information and its names, thunks and guards of namespace Orvane.
stray=$(grep -vxE "$c_functions" <<<"$exports" | grep -vE '^_Z(N|TVN|TIN|TSN|Thn[0-9]+_N|GVZN|ZN)?K?6Orvane' || true)
[[ -z $stray ]] || fail "exports outside the library's interface:"$'\n'"$stray"
# The classes hosts use are there: a codec, the factory and the XML class.
for class in 11Compression11Compression 11Compression18CompressionFactory 11Compression13LZCompression \
             3Xml16XMLFileInterface; do
    grep -q "^_ZN6Orvane4Data$class" <<<"$exports" || fail "class not exported: $class"
done
grep -qx '_ZTVN6Orvane4Data11Compression11CompressionE' <<<"$exports" || fail "vtable of Compression not exported"

# The .def file names the same exports (its first line is EXPORTS).
def=$(sed -n 's/^[[:space:]]\{1,\}\([^ @]*\).*/\1/p' "$dir/orvane_data.def" | sort)
[[ $def == "$exports" ]] || fail "orvane_data.def does not list the export table:"$'\n'"$(diff <(echo "$def") <(echo "$exports") || true)"

# Imports: the system's DLLs, and the GCC run-time DLLs that ship beside ours.
system='kernel32.dll|msvcrt.dll|ole32.dll|oleaut32.dll|user32.dll|advapi32.dll'
shipped='libstdc\+\+-6.dll|libgcc_s_dw2-1.dll|libgcc_s_seh-1.dll|libwinpthread-1.dll'
imports_of() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]'; }
checked=()
check_imports() {
    local file=$1 imported
    for done in "${checked[@]}"; do [[ $done == "$file" ]] && return 0; done
    checked+=("$file")
    while read -r imported; do
        [[ -z $imported ]] && continue
        if grep -qxE "$system" <<<"$imported"; then
            continue
        elif grep -qxE "$shipped" <<<"$imported"; then
            if [[ -f $dir/$imported ]]; then
                check_imports "$dir/$imported"
            else
                fail "$(basename "$file") needs $imported, which is not shipped beside it"
            fi
        else
            fail "$(basename "$file") imports $imported, outside the expected set"
        fi
    done < <(imports_of "$file")
}
check_imports "$dll"
exit $status
