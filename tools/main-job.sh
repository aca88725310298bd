#!/usr/bin/env bash
# Builds the package and prints the built-in sample document through it:
# GDI-level calls, the graphics driver tavoim, the rendering library and the
# simulated spooler (gdiprint). Options go to gdiprint (see --help); the job
# and a PNG of each of its sheets land in build/release/out. --direct prints
# the older sample through the rendering library alone (tavoprint, options of
# its own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
host=gdiprint
args=()
for a in "$@"; do
  if [ "$a" = "--direct" ]; then host=tavoprint; else args+=("$a"); fi
done
case " ${args[*]-} " in
  *" --output="*) ;;
  *) mkdir -p build/release/out && args+=("--output=$PWD/build/release/out/tavo-sample.prn") ;;
esac
TAVO_MODULE_DIR="$PWD/build/release/modules" exec "build/release/bin/$host" "${args[@]}"
