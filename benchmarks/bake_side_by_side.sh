#!/usr/bin/env bash
# The bake against Blender's "Apply Camera Image", side by side: a UV sphere
# OBJ (benchmarks/make_sphere_obj.py) and a 1920 x 1080 painting
# (make_painting_png.py) in, the painting baked into the sphere's own UV map
# at SIZE x SIZE out, each as a whole process, taking turns (Blender, tool,
# ...). Prints the median wall time and peak memory (/usr/bin/time's maximum
# resident set) of each and their ratios as a Markdown table, and Blender's
# bake alone (the seconds its script prints around project_image).
# Needs `blender` (Debian's package; not in scripts/packages.txt, not in CI).
#   benchmarks/bake_side_by_side.sh TOOL WORK_DIR [RUNS [FACES:SIZE...]]
#   e.g. benchmarks/bake_side_by_side.sh build/bench/tool/viewport-uv /tmp/bake 3 250k:2048 250k:4096 1m:2048 1m:4096
set -euo pipefail
tool=$(realpath "$1")
work=$2
runs=${3:-3}
if (($# > 3)); then cases=("${@:4}"); else cases=(250k:2048 250k:4096 1m:2048 1m:4096); fi
here=$(cd "$(dirname "$0")" && pwd)
command -v blender > /dev/null || { echo "blender is not installed (apt-get install blender)" >&2; exit 1; }
mkdir -p "$work"
log="$work/runs.txt"
: > "$log"
painting="$work/painting.png"
[[ -s "$painting" ]] || python3 "$here/make_painting_png.py" 1920 1080 "$painting"

measure() {
  local name=$1 label=$2 run=$3
  shift 3
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$@" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  local inner
  inner=$(sed -n 's/^bake seconds //p' "$work/out.txt")
  echo "$label $name $run $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') $(tail -1 "$work/rss.txt") $(cut -d' ' -f1 /proc/loadavg) ${inner:-0}" >> "$log"
}

for case in "${cases[@]}"; do
  faces=${case%%:*}
  size=${case##*:}
  case $faces in
    250k) around=708; down=354 ;;
    1m) around=1414; down=707 ;;
    *) echo "faces: 250k or 1m" >&2; exit 1 ;;
  esac
  mesh="$work/sphere_${faces}.obj"
  [[ -s "$mesh" ]] || python3 "$here/make_sphere_obj.py" "$around" "$down" "$mesh"
  for ((r = 1; r <= runs; r++)); do
    rm -rf "$work/blender_out.png" "$work/tool_out"
    measure blender "$case" "$r" blender -b --factory-startup --python "$here/blender_bake.py" -- "$mesh" "$painting" "$size" "$work/blender_out.png"
    measure viewport-uv "$case" "$r" "$tool" "$mesh" --image "$painting" --render-size 1920 1080 \
      --camera-position 0 0 -4 --camera-rotation 0 0 0 --fov 50 --bake "$size" --outputs bake -o "$work/tool_out" -q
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
    b = $1 SUBSEP $2 SUBSEP "b"; v[b, ++n[b]] = $7
    if (NR == 1 || $6 < low) low = $6; if (NR == 1 || $6 > high) high = $6
    if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
  END {
    printf "| faces:texture | Blender wall (its bake) | viewport-uv wall | ratio | Blender peak | viewport-uv peak | ratio |\n"
    printf "| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n"
    for (i = 1; i <= k; i++) {
      s = order[i]
      bt = median(s SUBSEP "blender" SUBSEP "t"); tt = median(s SUBSEP "viewport-uv" SUBSEP "t")
      bb = median(s SUBSEP "blender" SUBSEP "b")
      bm = median(s SUBSEP "blender" SUBSEP "m") / 1024; tm = median(s SUBSEP "viewport-uv" SUBSEP "m") / 1024
      printf "| %s | %.2f s (%.2f s) | %.2f s | %.3f | %.0f MiB | %.0f MiB | %.3f |\n", s, bt, bb, tt, tt / bt, bm, tm, tm / bm
    }
    printf "\nmedians of %d alternating runs each; 1-minute load average %.2f to %.2f over the runs (2 cores); every run in %s\n", runs, low, high, FILENAME
  }
' "$log"
