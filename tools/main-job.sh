#!/usr/bin/env bash
# Builds the package and prints the built-in sample document through it.
# Options go to tavoprint (see --help); the job and pictures land in build/release/out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
args=("$@")
case " $* " in
  *" --output="*) ;;
  *) mkdir -p build/release/out && args+=("--output=$PWD/build/release/out/tavo-sample.prn") ;;
esac
status=0
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
TAVO_MODULE_DIR="$PWD/build/release/modules" build/release/bin/tavoprint "${args[@]}" || status=$?
# A small PNG of every page of the PDF picture, beside it.
for a in "${args[@]}"; do
  case "$a" in --output=*) out="${a#--output=}" ;; esac
done
pdf="${out%.*}.pdf"
if [ -s "$pdf" ] && [ "$pdf" -nt "$stamp" ] && command -v pdftoppm >/dev/null; then
  rm -f "${pdf%.pdf}"-page-*.png
  pdftoppm -r 24 -png "$pdf" "${pdf%.pdf}-page"
  for png in "${pdf%.pdf}"-page-*.png; do echo "tavoprint: preview $png"; done
fi
exit "$status"
