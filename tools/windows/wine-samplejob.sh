#!/usr/bin/env bash
# wine-samplejob.sh WINDOWS_MODULES LINUX_BUILD WORK
# The sample job through the rendering library twice, from the same calls:
# the Windows build's samplejob.exe with tavozd.dll under Wine, and the Linux
# build's samplejob with tavozd.so; the two job files must be equal byte for
# byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
modules=$1 linux=$2 work=$3
rm -rf "$work"
mkdir -p "$work/win" "$work/linux"
# Wine sees the host's root as drive Z:.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
bash "$here/wine-run.sh" "$modules/samplejob.exe" "$(winpath "$work/win/sample.prn")" "$(winpath "$work/win/zb")"
TAVO_MODULE_DIR=$linux/modules "$linux/bin/samplejob" "$work/linux/sample.prn" "$work/linux/zb"
if ! cmp "$work/win/sample.prn" "$work/linux/sample.prn"; then
  echo "wine-samplejob: the Windows and the Linux job files differ"
  exit 1
fi
leftover=$(find "$work" -name 'zb*' | head -5)
if [ -n "$leftover" ]; then
  echo "wine-samplejob: temporary files left behind: $leftover"
  exit 1
fi
echo "wine-samplejob: $(stat -c %s "$work/win/sample.prn") bytes, the same in both builds"
rm -rf "$work"
