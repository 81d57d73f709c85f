#!/usr/bin/env bash
# Each script of scripts/ asks scripts/deps.sh for the package groups it uses
# and no others: a fuzzing run needs no wine, a test run no valgrind.
#   deps_asked.sh SOURCE_DIR WORK_DIR
# The scripts run from a copy of scripts/ whose deps.sh only writes down the
# groups asked for; cmake, the first thing after the packages, stops them.
set -euo pipefail
source_dir=${1:?source dir}; work=${2:?work dir}
rm -rf "$work"; mkdir -p "$work/tree/scripts" "$work/shims"
cp "$source_dir"/scripts/*.sh "$work/tree/scripts/"
cat > "$work/tree/scripts/deps.sh" <<'STUB'
#!/usr/bin/env bash
echo "$*" >> "$(dirname "$0")/../asked"
STUB
printf '#!/bin/sh\nexit 1\n' > "$work/shims/cmake"
chmod +x "$work/tree/scripts"/*.sh "$work/shims/cmake"

failures=0
# script and arguments | the groups it must ask for, one call's groups per line, ';' between calls
while IFS='|' read -r run wanted; do
    read -r -a words <<<"$run"
    rm -f "$work/tree/asked"
    PATH="$work/shims:$PATH" "$work/tree/scripts/${words[0]}" "${words[@]:1}" > "$work/out" 2>&1 || true
    asked=$(paste -sd ';' "$work/tree/asked" 2>/dev/null || true)
    if [[ $asked != "$wanted" ]]; then
        echo "FAIL: scripts/$run asks deps.sh for '$asked', wanted '$wanted'"
        failures=$((failures + 1))
    fi
done <<'CASES'
fuzz.sh 1|base;fuzz
valgrind.sh|base;valgrind
test.sh|base
test.sh asan|base
test.sh m32|base;m32
test.sh win32|base;win
test.sh win64|base;win
demo.sh|base
CASES
[[ $failures -eq 0 ]] || exit 1
echo "every script asks for the packages it uses"
