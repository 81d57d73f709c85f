#!/usr/bin/env bash
# The installed module: beside the library in <prefix>/<libdir>, with the run
# path $ORIGIN, loaded by the sqlite3 shell from there with no build tree
# around (the build's own run path is gone from the installed copy).
#   install_test.sh CMAKE SQLITE3 BUILD_DIR WORK_DIR LIBDIR VERSION
set -euo pipefail
cmake=$1 sqlite=$2 build=$3 work=$4 libdir=$5 version=$6
if [[ ! -x $sqlite ]]; then
    echo "skipped: no sqlite3 shell"
    exit 77
fi
rm -rf "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
module=$work/prefix/$libdir/orvane_sqlite.so
[[ -f $module ]] || { echo "FAIL: $module was not installed"; exit 1; }
runpath=$(readelf -d "$module" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == '$ORIGIN' ]] || { echo "FAIL: run path '$runpath', expected \$ORIGIN"; exit 1; }
got=$(cd "$work" && "$sqlite" -bail :memory: ".load $work/prefix/$libdir/orvane_sqlite" \
          "SELECT orvane_version() || ' ' || hex(orvane_decompress(orvane_compress('abcabcabc', 'lz', 9), 4));")
expected="$version $(printf abcabcabc | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
[[ $got == "$expected" ]] || { echo "FAIL: printed '$got', expected '$expected'"; exit 1; }
echo "1 passed, 0 failed"
