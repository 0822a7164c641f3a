#!/usr/bin/env bash
# viewport-uv with and without --visibility on the 1M-point grid and the
# 1M-point closed torus (obj+csv+glb written), and, where `blender` is
# installed, Blender's own run on the same OBJ (benchmarks/blender_uvproject.py:
# import, UV Project from the same camera, apply, export OBJ), taking turns.
# Each run is a whole process: wall time from a clock around it, peak memory
# from /usr/bin/time. Prints every run, then a Markdown table of medians.
#   benchmarks/visibility_bench.sh TOOL WORK_DIR [SIDE [RUNS]]   (SIDE 1000: 1e6 points)
#   e.g. benchmarks/visibility_bench.sh build/bench/tool/viewport-uv /tmp/vb 1000 5
set -euo pipefail
tool=$(realpath "$1")
work=$2
side=${3:-1000}
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
[[ -s "$work/grid_${side}.obj" ]] || "$here/make_grid_obj.sh" "$side" "$work/grid_${side}.obj"
[[ -s "$work/torus_${side}.obj" ]] || "$here/make_torus_obj.sh" "$side" "$work/torus_${side}.obj"
blender=$(command -v blender || true)
log="$work/runs.txt"
: > "$log"

# One whole process: "mesh what run seconds KiB seen-stage load" into the log.
measure() {
  local mesh=$1 what=$2 run=$3
  shift 3
  local start end seen
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$@" > "$work/stdout.txt" 2> "$work/stderr.txt" ||
    { cat "$work/stdout.txt" "$work/stderr.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  seen=$(awk '$1 == "seen" { print $2 }' "$work/stderr.txt")
  echo "$mesh $what $run $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') $(tail -1 "$work/rss.txt") ${seen:--} $(cut -d' ' -f1 /proc/loadavg)" |
    tee -a "$log"
}

for ((r = 1; r <= runs; r++)); do
  for mesh in grid torus; do
    obj="$work/${mesh}_${side}.obj"
    rm -rf "$work/out"
    measure "$mesh" plain "$r" "$tool" --mesh "$obj" --outputs obj,csv,glb -o "$work/out" -q --timings
    rm -rf "$work/out"
    measure "$mesh" visibility "$r" "$tool" --mesh "$obj" --outputs obj,csv,glb -o "$work/out" -q --timings --visibility
    if [[ -n "$blender" ]]; then
      rm -f "$work/blender_out.obj"
      measure "$mesh" blender "$r" "$blender" -b --factory-startup --python "$here/blender_uvproject.py" -- "$obj" \
        "$work/blender_out.obj"
    fi
  done
done

awk -v runs="$runs" -v side="$side" '
  { k = $1 SUBSEP $2; v[k, "t", ++n[k, "t"]] = $4; v[k, "m", ++n[k, "m"]] = $5
    if ($6 != "-") v[k, "s", ++n[k, "s"]] = $6
    if (NR == 1 || $7 < low) low = $7; if (NR == 1 || $7 > high) high = $7 }
  # The median of one measure of one kind of run; -1 when there was none.
  function med(mesh, what, field,   m, i, j, x, a) {
    m = n[mesh SUBSEP what, field]
    if (!m) return -1
    for (i = 1; i <= m; i++) a[i] = v[mesh SUBSEP what, field, i]
    for (i = 2; i <= m; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    printf "\n| mesh | without | with `--visibility` | ratio | \"seen\" stage | peak memory without → with | ratio | Blender wall | Blender peak |\n"
    printf "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
    split("grid torus", meshes, " ")
    for (i = 1; i <= 2; i++) {
      mesh = meshes[i]
      pt = med(mesh, "plain", "t"); vt = med(mesh, "visibility", "t"); st = med(mesh, "visibility", "s")
      pm = med(mesh, "plain", "m") / 1024; vm = med(mesh, "visibility", "m") / 1024
      bt = med(mesh, "blender", "t"); bm = med(mesh, "blender", "m") / 1024
      printf "| %s, %s points | %.2f s | %.2f s | %.2f× | %.2f s | %.1f → %.1f MiB | %.2f× | %s | %s |\n",
        mesh, (side * side >= 1e6 ? sprintf("%gM", side * side / 1e6) : side * side), pt, vt, vt / pt, st, pm, vm, vm / pm,
        (bt < 0 ? "-" : sprintf("%.2f s", bt)), (bt < 0 ? "-" : sprintf("%.0f MiB", bm))
    }
    printf "\nmedians of %d runs each, taking turns; 1-minute load average %.2f to %.2f over the runs; every run in %s\n",
      runs, low, high, FILENAME
  }
' "$log"
