#!/usr/bin/env bash
# wine-run.sh PROGRAM.exe ARGS...
# Runs a Windows program under Wine, headless, in a fresh Wine prefix that is
# removed again afterwards; the program's folder is the current folder, so
# LoadLibrary finds the DLLs beside it. Exit status: the program's.
set -euo pipefail
find_tool() {
  local t
  for t in "$@"; do
    if command -v "$t" >/dev/null 2>&1; then command -v "$t"; return; fi
    if [ -x "/usr/lib/wine/$t" ]; then echo "/usr/lib/wine/$t"; return; fi
  done
}
wine=$(find_tool wine64 wine wine-stable)
wineserver=$(find_tool wineserver64 wineserver wineserver-stable)
if [ -z "$wine" ]; then
  echo "wine-run: no Wine found (Debian packages wine and wine64)" >&2
  exit 1
fi
program=$1
shift
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavo-wine.XXXXXX")
cleanup() {
  [ -n "$wineserver" ] && WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$prefix" "$prefix.err"
}
trap cleanup EXIT
# No display, no debug channels, no downloads of Wine's optional runtimes.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cd "$(dirname "$program")"
set +e
"$wine" "./$(basename "$program")" "$@" 2>"$prefix.err"
rc=$?
set -e
# Wine's own notes about setting up the new prefix are not the program's.
grep -v -e '^wine: ' "$prefix.err" >&2 || true
exit "$rc"
