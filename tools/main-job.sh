#!/usr/bin/env bash
# Builds what the main job runs and prints the built-in sample document
# through it: GDI-level calls, the graphics driver tavoim, the rendering
# library and the simulated spooler (gdiprint). Options go to gdiprint (see
# --help); the job and a PNG of each of its sheets land in build/release/out
# unless --output says otherwise (a relative path is the caller's). --direct
# prints the older sample through the rendering library alone (tavoprint,
# options of its own).
#
# It installs and builds only what the main job needs, quietly: a step's
# output is shown only when it fails. TAVO_MAIN_JOB_BUILT=<build folder> runs
# the programs already built there and builds nothing (the tests use it).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
host=gdiprint
help=0
output=0
args=()
for a in "$@"; do
  case "$a" in
    --direct) host=tavoprint ;;
    --help | -h) help=1 ;;
    --output=- | --output=/* | --output=) output=1; args+=("$a") ;;
    --output=*) output=1; args+=("--output=$caller/${a#--output=}") ;;
    *) args+=("$a") ;;
  esac
done

build=${TAVO_MAIN_JOB_BUILT:-build/release}
if [ -z "${TAVO_MAIN_JOB_BUILT:-}" ]; then
  mkdir -p "$build"
  log=$build/main-job-build.log
  step() {
    if ! "$@" >"$log" 2>&1; then
      cat "$log" >&2
      echo "main-job.sh: failed: $*" >&2
      exit 1
    fi
  }
  bash tools/ensure-packages.sh --main-job
  # Configured once; the build configures again by itself when a list changed.
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "main-job.sh: building $host in $build (the first time takes a few minutes)" >&2
    step cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  step cmake --build "$build" --target "$host"
fi
case "$build" in
  /*) ;;
  *) build=$PWD/$build ;;
esac
export TAVO_MODULE_DIR="$build/modules"
program="$build/bin/$host"
default="$build/out/tavo-sample.prn"

if [ "$help" = 1 ]; then
  if [ "$host" = gdiprint ]; then
    echo "usage: bash tools/main-job.sh [--direct] [options]"
    "$program" --help | sed -e 1d -e "s|(default ./tavo-sample.prn|(default ${default#"$PWD"/}|"
    echo "  --direct                the older sample through the rendering library alone (tools/tavoprint);"
    echo "                          its own options: bash tools/main-job.sh --direct --help"
  else
    echo "usage: bash tools/main-job.sh --direct [options]"
    "$program" --help | sed -e 1d -e "s|(default ./tavo-sample.prn|(default ${default#"$PWD"/}|"
  fi
  exit 0
fi
if [ "$output" = 0 ]; then
  mkdir -p "$(dirname "$default")"
  args+=("--output=$default")
fi
exec "$program" "${args[@]}"
