#!/usr/bin/env bash
# Builds the package and runs the main job on the built-in sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
TAVO_MODULE_DIR="$PWD/build/release/modules" build/release/bin/tavoprint "$@"
