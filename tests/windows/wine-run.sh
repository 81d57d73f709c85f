#!/usr/bin/env bash
# Runs a Windows program under wine, headless, in the wine prefix given first.
# The first call creates the prefix (under a lock, as CTest starts many
# programs at once); wine's own diagnostics are silenced, the program's output
# and exit status pass through. scripts/test.sh stops the server at the end.
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#   wine-run.sh PREFIX                         only make sure the prefix exists
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko installers, no desktop integration, no window.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $prefix/.orvane-ready ]]; then
    mkdir -p "$prefix"
    (
        flock 9
        if [[ ! -f $prefix/.orvane-ready ]]; then
            wineboot --init >/dev/null 2>&1
            wineserver --wait
            touch "$prefix/.orvane-ready"
        fi
    ) 9>"$prefix.lock"
fi
[[ $# -eq 0 ]] && exit 0
# One wine server for the whole run: it stays a minute after its last client,
# so that a program starting as another ends never meets a server on its way out.
# (It answers 2 when it is running already.)
wineserver -p60 >/dev/null 2>&1 || true
exec wine "$@"
