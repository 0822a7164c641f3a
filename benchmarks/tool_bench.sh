#!/usr/bin/env bash
# The viewport-uv tool end to end on a generated grid: reads it, runs the
# module, writes OBJ, CSV and binary glTF. Prints the median of each stage
# (the tool's --timings) and of the whole process over the runs.
#   benchmarks/tool_bench.sh TOOL WORK_DIR [SIDE [RUNS]]   (SIDE 1000: 1e6 points)
set -euo pipefail
tool=$1
work=$2
side=${3:-1000}
runs=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
mesh="$work/grid_${side}.obj"
[[ -s "$mesh" ]] || "$here/make_grid_obj.sh" "$side" "$mesh"

times="$work/tool_times.txt"
: > "$times"
for ((r = 1; r <= runs; r++)); do
  rm -rf "$work/out"
  start=$(date +%s.%N)
  "$tool" --mesh "$mesh" --outputs obj,csv,glb -o "$work/out" --timings -q 2> "$work/stderr.txt"
  end=$(date +%s.%N)
  awk -v r="$r" '/^  [a-z]+ +[0-9.]+ s/ { print r, $1, $2 }' "$work/stderr.txt" >> "$times"
  awk -v r="$r" -v s="$start" -v e="$end" 'BEGIN { print r, "process", e - s }' >> "$times"
done

echo "viewport-uv on a ${side} x ${side} grid ($((side * side)) points), obj+csv+glb, median of $runs runs (wall clock):"
awk -f "$here/stage_medians.awk" "$times"
ls -l "$work/out" | awk 'NR > 1 { printf "  output %-16s %6.1f MB\n", $9, $5 / 1e6 }'
