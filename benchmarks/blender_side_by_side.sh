#!/usr/bin/env bash
# viewport-uv against Blender on the same job, side by side: a generated grid
# OBJ (benchmarks/make_grid_obj.sh) in, OBJ with the projected UV map out,
# each as a whole process, taking turns (Blender, tool, Blender, tool, ...).
# Prints the median wall time and peak memory (/usr/bin/time's maximum
# resident set) of each, and their ratios, as a Markdown table.
# Needs `blender` (Debian's package; not installed by scripts/packages.txt,
# not run in CI).
#   benchmarks/blender_side_by_side.sh TOOL WORK_DIR [RUNS [SIDE...]]   (sides 1000 2000: 1M and 4M points)
#   e.g. benchmarks/blender_side_by_side.sh build/bench/tool/viewport-uv /tmp/side 5 1000 2000
set -euo pipefail
tool=$(realpath "$1")
work=$2
runs=${3:-5}
if (($# > 3)); then sides=("${@:4}"); else sides=(1000 2000); fi
here=$(cd "$(dirname "$0")" && pwd)
command -v blender > /dev/null || { echo "blender is not installed (apt-get install blender)" >&2; exit 1; }
mkdir -p "$work"
log="$work/runs.txt"
: > "$log"

# One whole process: wall seconds (clock around it) and peak KiB (time -v).
measure() {
  local name=$1 side=$2 run=$3
  shift 3
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$@" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$side $name $run $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') $(tail -1 "$work/rss.txt") $(cut -d' ' -f1 /proc/loadavg)" >> "$log"
}

for side in "${sides[@]}"; do
  mesh="$work/grid_${side}.obj"
  [[ -s "$mesh" ]] || "$here/make_grid_obj.sh" "$side" "$mesh"
  for ((r = 1; r <= runs; r++)); do
    rm -rf "$work/blender_out.obj" "$work/tool_out"
    measure blender "$side" "$r" blender -b --factory-startup --python "$here/blender_uvproject.py" -- "$mesh" "$work/blender_out.obj"
    measure viewport-uv "$side" "$r" "$tool" --mesh "$mesh" --outputs obj -o "$work/tool_out" -q
  done
done

awk -v runs="$runs" '
  function median(key,   m, i, j, x, a) {
    m = n[key]
    for (i = 1; i <= m; i++) a[i] = v[key, i]
    for (i = 2; i <= m; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  { t = $1 SUBSEP $2 SUBSEP "t"; v[t, ++n[t]] = $4; m = $1 SUBSEP $2 SUBSEP "m"; v[m, ++n[m]] = $5
    if (NR == 1 || $6 < low) low = $6; if (NR == 1 || $6 > high) high = $6
    if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
  END {
    printf "| points | Blender wall | viewport-uv wall | ratio | Blender peak | viewport-uv peak | ratio |\n"
    printf "| ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
    for (i = 1; i <= k; i++) {
      s = order[i]
      bt = median(s SUBSEP "blender" SUBSEP "t"); tt = median(s SUBSEP "viewport-uv" SUBSEP "t")
      bm = median(s SUBSEP "blender" SUBSEP "m") / 1024; tm = median(s SUBSEP "viewport-uv" SUBSEP "m") / 1024
      printf "| %d x %d (%.0fM) | %.2f s | %.2f s | %.3f | %.0f MiB | %.0f MiB | %.3f |\n", s, s, s * s / 1e6, bt, tt, tt / bt, bm, tm, tm / bm
    }
    printf "\nmedians of %d alternating runs each; 1-minute load average %.2f to %.2f over the runs (2 cores); every run in %s\n", runs, low, high, FILENAME
  }
' "$log"
