#!/usr/bin/env bash
# Builds the package and prints the built-in sample document through it.
# Options go to tavoprint (see --help); the job and a PNG of each of its pages
# land in build/release/out.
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
TAVO_MODULE_DIR="$PWD/build/release/modules" exec build/release/bin/tavoprint "${args[@]}"
