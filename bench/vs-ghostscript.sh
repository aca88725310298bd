#!/usr/bin/env bash
# Builds the end-to-end bench in Release and runs it: per page kind, our
# steady-state ms a page from the ZB_* calls to KORA bytes, Ghostscript's
# rendering the same page's PostScript from a file at 600 dpi to 32-bit CMYK
# (and, for mono pages, to 8-bit gray), the ratios gs / ours (above 1: we are
# faster), our bytes a page and each side's one-page run (start-up included).
# The cases of all pages run interleaved at random, three times each; the
# table shows the medians. Extra arguments go to sample_bench
# (e.g. --benchmark_filter=geometry).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh ghostscript
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_BENCH=ON >/dev/null
nice cmake --build build/release -j8 --target sample_bench
json=$(mktemp)
trap 'rm -f "$json"' EXIT
TAVO_MODULE_DIR="$PWD/build/release/modules" build/release/bin/sample_bench \
  --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms, first, size, pages = {}, {}, {}, []
for r in runs:
    if r.get("error_occurred"):
        print(f"{r['name']}: skipped ({r.get('error_message', '')})")
        continue
    if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
        continue
    parts = r["run_name"].split("/")
    side, page = parts[0], parts[1]
    case = "ours" if side == "BM_Tavo" else parts[2]
    if page not in pages:
        pages.append(page)
    ms[page, case] = r["real_time"]
    first[page, case] = r.get("first_ms", 0.0)
    if case == "ours":
        size[page] = r.get("bytes_per_page", 0.0)
def cell(d, key, width, digits=1):
    return f"{d[key]:{width}.{digits}f}" if key in d else f"{'-':>{width}}"
def ratio(page, case):
    if (page, case) in ms and ms.get((page, "ours"), 0) > 0:
        return f"{ms[page, case] / ms[page, 'ours']:7.2f}"
    return f"{'-':>7}"
print("ms a page in the steady state; ratio = gs / ours (above 1: we are faster)")
print(f"{'page':<14}{'ours':>8}{'gs cmyk':>9}{'ratio':>7}{'gs gray':>9}{'ratio':>7}{'bytes/page':>12}"
      f"{'1st ours':>10}{'1st gs':>9}")
for page in pages:
    print(f"{page:<14}{cell(ms, (page, 'ours'), 8)}{cell(ms, (page, 'bitcmyk'), 9)}{ratio(page, 'bitcmyk')}"
          f"{cell(ms, (page, 'pgmraw'), 9)}{ratio(page, 'pgmraw')}{cell(size, page, 12, 0)}"
          f"{cell(first, (page, 'ours'), 10)}{cell(first, (page, 'bitcmyk'), 9)}")
print("1st: one-page run with start-up, ms (gs: bitcmyk)")
PY
