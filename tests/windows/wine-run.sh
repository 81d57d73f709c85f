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
mkdir -p "$prefix"
(
    flock 9
    if [[ ! -f $prefix/.orvane-ready ]]; then
        wineboot --init >/dev/null 2>&1 </dev/null 9>&-
        wineserver --wait 9>&-
        touch "$prefix/.orvane-ready"
    fi
    # One wine server for the whole run: it stays a minute after its last
    # client, so that a program starting as another ends never meets a server
    # on its way out (it answers 2 when it is running already). A new server's
    # system processes are started here, apart from the caller's output, which
    # they would otherwise hold open for as long as the server lives. Nothing
    # started here keeps the lock's descriptor (9), or it would hold the lock.
    if wineserver -p60 >/dev/null 2>&1 </dev/null 9>&-; then
        wine wineboot >/dev/null 2>&1 </dev/null 9>&-
    fi
) 9>"$prefix.lock"
[[ $# -eq 0 ]] && exit 0
# The program writes to files that are then passed on: wine's helper processes
# (the desktop, COM's services) inherit the program's output and live on with
# the server, and would keep the caller's pipe open that long.
out=$(mktemp "$prefix.out.XXXXXX")
err=$(mktemp "$prefix.err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" </dev/null || status=$?
cat "$out"
cat "$err" >&2
exit $status
