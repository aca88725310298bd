#!/usr/bin/env bash
# Builds the end-to-end bench in Release and runs it: per page kind, our
# steady-state ms a page from the ZB_* calls to KORA bytes (the gdi_* kinds:
# the main job's pages from GDI-level calls through the graphics driver to
# the spooler's job bytes), Ghostscript's
# rendering the same page's PostScript from a file at 600 dpi to 32-bit CMYK
# (and, for mono pages, to 8-bit gray), the ratios gs / ours (above 1: we are
# faster), our bytes a page and each side's one-page run (start-up included).
# The cases of all pages run interleaved at random, three times each; the
# table shows the medians. Extra arguments go to sample_bench
# (e.g. --benchmark_filter=geometry).
#
# With --instructions first, the same comparison in instructions (valgrind's
# callgrind, which a busy machine does not disturb) instead of time: each
# side once with one page and once with three, (I(3) - I(1)) / 2 a page.
#
# With --memory first, each side's peak memory (maximum resident set) of a
# one-page run: ours the job's run less the bench's process that only builds
# the page (sample_bench --page: the photo's pixels, the sample document),
# which the job run holds as well; gs its whole process.
set -euo pipefail
cd "$(dirname "$0")/.."
case " $* " in
  *" --help "* | *" -h "*)
    cat <<'USAGE'
usage: bash bench/vs-ghostscript.sh [--instructions | --memory] [sample_bench options]
  Times each page kind end to end against Ghostscript rendering its
  PostScript twin (600 dpi, 32-bit CMYK and, for mono pages, 8-bit gray);
  a table of medians over three interleaved runs.
  --instructions [PAGE...]
                   count instructions under valgrind's callgrind instead of
                   time (one page and three pages a side), of the pages named
                   or of all
  --memory [PAGE...]
                   peak memory (maximum resident set) of one-page runs
                   instead: ours the job less the bench's page building
  other options go to sample_bench, e.g. --benchmark_filter=geometry
USAGE
    exit 0 ;;
esac
mode=time
if [ "${1:-}" = "--instructions" ] || [ "${1:-}" = "--memory" ]; then
  mode=${1#--}
  shift
fi
extra=()
[ "$mode" = instructions ] && extra=(valgrind)
[ "$mode" = memory ] && extra=(time)
bash tools/ensure-packages.sh ghostscript "${extra[@]}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_BENCH=ON >/dev/null
nice cmake --build build/release -j8 --target sample_bench
bench=build/release/bin/sample_bench
export TAVO_MODULE_DIR="$PWD/build/release/modules"

if [ "$mode" = memory ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  peak() {  # KiB of the command's maximum resident set
    /usr/bin/time -o "$dir/peak" -f %M "$@" >/dev/null 2>&1 </dev/null || echo "vs-ghostscript.sh: failed: $*" >&2
    tail -1 "$dir/peak"
  }
  mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
  ratio() { awk -v g="$1" -v o="$2" 'BEGIN { if (o > 0) printf "%.2f", g / o; else printf "-" }'; }
  echo "peak memory of a one-page run, MB (maximum resident set); ratio = gs / ours (2 or more: at most half)"
  echo "ours = job - page: the job's run less the bench's building of the page alone"
  printf '%-14s%8s%8s%8s%9s%7s%9s%7s\n' page ours job page "gs cmyk" ratio "gs gray" ratio
  pages=("$@")
  ((${#pages[@]})) || pages=(sample_colour sample_mono text graphics geometry gdi_shapes gdi_grays gdi_yellow
                             gdi_green photo_colour photo_gray real_text trap_colour)
  for page in "${pages[@]}"; do
    job=$(peak "$bench" --job="$page":1)
    built=$(peak "$bench" --page="$page":1)
    ours=$((job - built))
    "$bench" --postscript="$page":1 >"$dir/one.ps"
    cmyk=$(peak gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bitcmyk -dGrayValues=256 -r600 -sOutputFile=/dev/null \
      "$dir/one.ps")
    line=$(printf '%-14s%8s%8s%8s%9s%7s' "$page" "$(mb "$ours")" "$(mb "$job")" "$(mb "$built")" "$(mb "$cmyk")" \
      "$(ratio "$cmyk" "$ours")")
    case "$page" in
      sample_mono | text | photo_gray | real_text)
        gray=$(peak gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r600 -sOutputFile=/dev/null "$dir/one.ps")
        line+=$(printf '%9s%7s' "$(mb "$gray")" "$(ratio "$gray" "$ours")") ;;
      *) line+=$(printf '%9s%7s' - -) ;;
    esac
    echo "$line"
  done
  exit 0
fi

if [ "$mode" = instructions ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  count() {  # instructions of one run of the command
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  ours_count() {  # instructions of our job alone (a GDI job: driver load to unload), the bench's page building left out
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "--toggle-collect=*TimeJob*" \
      "--toggle-collect=*TimeGdiJob*" "$bench" "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  gs_count() {  # device, PostScript file
    local device=(-sDEVICE=bitcmyk -dGrayValues=256)
    [ "$1" = gray ] && device=(-sDEVICE=pgmraw)
    count gs -q -dSAFER -dNOPAUSE -dBATCH "${device[@]}" -r600 -sOutputFile=/dev/null "$2" </dev/null
  }
  per_page() { echo $((($2 - $1) / 2)); }
  ratio() { awk -v g="$1" -v o="$2" 'BEGIN { printf "%7.2f", g / o }'; }
  echo "millions of instructions a page in the steady state; ratio = gs / ours;"
  echo "1st: a one-page run, ours the library's job from load to unload, gs to cmyk with start-up"
  printf '%-14s%8s%9s%7s%9s%7s%10s%9s\n' page ours "gs cmyk" ratio "gs gray" ratio "1st ours" "1st gs"
  pages=("$@")  # page kinds named after --instructions, else all
  ((${#pages[@]})) || pages=(sample_colour sample_mono text graphics geometry gdi_shapes gdi_grays gdi_yellow
                             gdi_green photo_colour photo_gray real_text trap_colour)
  for page in "${pages[@]}"; do
    ours1=$(ours_count --job="$page":1)
    ours=$(per_page "$ours1" "$(ours_count --job="$page":3)")
    "$bench" --postscript="$page":1 >"$dir/one.ps"
    "$bench" --postscript="$page":3 >"$dir/three.ps"
    cmyk1=$(gs_count cmyk "$dir/one.ps")
    cmyk=$(per_page "$cmyk1" "$(gs_count cmyk "$dir/three.ps")")
    line=$(printf '%-14s%8d%9d%s' "$page" $((ours / 1000000)) $((cmyk / 1000000)) "$(ratio "$cmyk" "$ours")")
    case "$page" in
      sample_mono | text | photo_gray | real_text)
        gray=$(per_page "$(gs_count gray "$dir/one.ps")" "$(gs_count gray "$dir/three.ps")")
        line+=$(printf '%9d%s' $((gray / 1000000)) "$(ratio "$gray" "$ours")") ;;
      *) line+=$(printf '%9s%7s' - -) ;;
    esac
    line+=$(printf '%10d%9d' $((ours1 / 1000000)) $((cmyk1 / 1000000)))
    echo "$line"
  done
  exit 0
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null
if [ ! -s "$json" ]; then
  echo "vs-ghostscript.sh: sample_bench wrote no results (see --help)" >&2
  exit 1
fi
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms, first, size, pages = {}, {}, {}, []
# The medians of the repetitions where there are several, else the one run.
medians = {r["run_name"] for r in runs if r.get("aggregate_name") == "median"}
for r in runs:
    if r.get("error_occurred"):
        print(f"{r['name']}: skipped ({r.get('error_message', '')})")
        continue
    if r["run_name"] in medians and r.get("aggregate_name") != "median":
        continue
    parts = r["run_name"].split("/")
    side, page = parts[0], parts[1]
    case = "ours" if side in ("BM_Tavo", "BM_Gdi") else parts[2]
    if page not in pages:
        pages.append(page)
    ms[page, case] = r["real_time"]
    first[page, case] = r.get("first_ms", 0.0)
    if case == "ours":
        size[page] = r.get("bytes_per_page", 0.0)
# In the bench's own order; the interleaved run reports them mixed.
known = ["sample_colour", "sample_mono", "text", "graphics", "geometry",
         "gdi_shapes", "gdi_grays", "gdi_yellow", "gdi_green",
         "photo_colour", "photo_gray", "real_text", "trap_colour"]
pages.sort(key=lambda p: known.index(p) if p in known else len(known))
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
print("1st: one-page run with start-up, ms (gs: bitcmyk; ours in the bench's process)")
PY
