#!/usr/bin/env bash
# viewport-uv's default run (every output) and its OBJ-only run against
# Blender on the same job, side by side in one run: a generated grid OBJ
# (benchmarks/make_grid_obj.sh) in; Blender imports it, UV-projects it from
# the tool's default camera and exports the OBJ (blender_uvproject.py).
# Whole processes taking turns (Blender, default run, OBJ-only run, ...), so
# the machine's load falls alike on each. Prints the median wall time and
# peak memory (/usr/bin/time's maximum resident set) of each and their
# ratios to Blender's, the larger grids' against the first's, and the
# default run's stage table (--timings) for each grid.
# Needs `blender` (Debian's package; not installed by scripts/packages.txt,
# not run in CI).
#   benchmarks/default_run_side_by_side.sh TOOL WORK_DIR [RUNS [SIDE...]]   (sides 1000 2000: 1M and 4M points)
#   e.g. benchmarks/default_run_side_by_side.sh build/bench/tool/viewport-uv /tmp/side 5 1000 2000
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

# One whole process: wall seconds (clock around it), peak KiB (time -v), load.
measure() {
  local name=$1 side=$2 run=$3
  shift 3
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$@" > "$work/out.txt" 2> "$work/err.txt" ||
    { cat "$work/out.txt" "$work/err.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$side $name $run $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') $(tail -1 "$work/rss.txt") $(cut -d' ' -f1 /proc/loadavg)" >> "$log"
}

for side in "${sides[@]}"; do
  mesh="$work/grid_${side}.obj"
  [[ -s "$mesh" ]] || "$here/make_grid_obj.sh" "$side" "$mesh"
  : > "$work/stages_${side}.txt"
  for ((r = 1; r <= runs; r++)); do
    rm -rf "$work/blender_out.obj" "$work/tool_out" "$work/tool_obj"
    measure blender "$side" "$r" blender -b --factory-startup --python "$here/blender_uvproject.py" -- "$mesh" "$work/blender_out.obj"
    measure default "$side" "$r" "$tool" --mesh "$mesh" -o "$work/tool_out" -q --timings
    awk -v r="$r" '/^  [a-z]+ +[0-9.]+ s/ { print r, $1, $2 }' "$work/err.txt" >> "$work/stages_${side}.txt"
    measure obj "$side" "$r" "$tool" --mesh "$mesh" --outputs obj -o "$work/tool_obj" -q
  done
done

awk '
  function median(key,   m, i, j, x, a) {
    m = n[key]
    for (i = 1; i <= m; i++) a[i] = v[key, i]
    for (i = 2; i <= m; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  { t = $1 SUBSEP $2 SUBSEP "t"; v[t, ++n[t]] = $4; m = $1 SUBSEP $2 SUBSEP "m"; v[m, ++n[m]] = $5 / 1024
    if (NR == 1 || $6 < low) low = $6; if (NR == 1 || $6 > high) high = $6
    if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 }; runs = $3 > runs ? $3 : runs }
  END {
    printf "| points | Blender wall | default run | ratio | OBJ only | ratio | Blender peak | default run | ratio | OBJ only | ratio |\n"
    printf "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
    for (i = 1; i <= k; i++) {
      s = order[i]
      bt = median(s SUBSEP "blender" SUBSEP "t"); dt = median(s SUBSEP "default" SUBSEP "t"); ot = median(s SUBSEP "obj" SUBSEP "t")
      bm = median(s SUBSEP "blender" SUBSEP "m"); dm = median(s SUBSEP "default" SUBSEP "m"); om = median(s SUBSEP "obj" SUBSEP "m")
      printf "| %d x %d (%.0fM) | %.2f s | %.2f s | %.3f | %.2f s | %.3f | %.0f MiB | %.0f MiB | %.3f | %.0f MiB | %.3f |\n",
             s, s, s * s / 1e6, bt, dt, dt / bt, ot, ot / bt, bm, dm, dm / bm, om, om / bm
      if (i == 1) { dt1 = dt; dm1 = dm } else
        printf "|  %.0fM against %.0fM, default run | | x%.2f | | | | | x%.2f | | | |\n", s * s / 1e6, order[1] * order[1] / 1e6, dt / dt1, dm / dm1
    }
    printf "\nmedians of %d alternating runs each; 1-minute load average %.2f to %.2f over the runs (2 cores); every run in %s\n", runs, low, high, FILENAME
  }
' "$log"
for side in "${sides[@]}"; do
  echo
  echo "default run's stages on the ${side} x ${side} grid (--timings, medians; stages marked side by side run within \"make\"):"
  awk -f "$here/stage_medians.awk" "$work/stages_${side}.txt" | grep -v '^  process'
done
