#!/usr/bin/env bash
# Builds the end-to-end bench in Release and runs it: per page, our pages/s
# from the ZB_* calls to KORA bytes, Ghostscript's pages/s rendering the same
# page's PostScript at 600 dpi to 32-bit CMYK, their ratio (ours / gs; above 1
# means faster) and our bytes a page. Extra arguments go to sample_bench
# (e.g. --benchmark_filter=geometry).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure-packages.sh ghostscript
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_BENCH=ON >/dev/null
nice cmake --build build/release -j8 --target sample_bench
json=$(mktemp)
trap 'rm -f "$json"' EXIT
TAVO_MODULE_DIR="$PWD/build/release/modules" build/release/bin/sample_bench \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null
python3 - "$json" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ours, gs, size = {}, {}, {}
for r in runs:
    if r.get("error_occurred"):
        print(f"{r['name']}: skipped ({r.get('error_message', '')})")
        continue
    family, page = r["name"].split("/")[:2]
    rate = r.get("items_per_second", 0.0)
    if family == "BM_Tavo":
        ours[page] = rate
        size[page] = r.get("bytes_per_page", 0.0)
    elif family == "BM_Ghostscript":
        gs[page] = rate
print(f"{'page':<14}{'ours pages/s':>14}{'gs pages/s':>12}{'ours/gs':>9}{'bytes/page':>12}")
for page in ours:
    g = gs.get(page)
    ratio = f"{ours[page] / g:9.2f}" if g else f"{'-':>9}"
    gtext = f"{g:12.2f}" if g else f"{'-':>12}"
    print(f"{page:<14}{ours[page]:14.2f}{gtext}{ratio}{size[page]:12.0f}")
EOF
