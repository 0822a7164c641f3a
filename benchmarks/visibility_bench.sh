#!/usr/bin/env bash
# viewport-uv with and without --visibility on the 1M-point grid and the
# 1M-point closed torus (obj+csv+glb), taking turns; prints each run's whole
# process time, peak memory and the "seen" stage.
#   benchmarks/visibility_bench.sh TOOL WORK_DIR [SIDE [RUNS]]   (SIDE 1000: 1e6 points)
set -euo pipefail
tool=$1
work=$2
side=${3:-1000}
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
[[ -s "$work/grid_${side}.obj" ]] || "$here/make_grid_obj.sh" "$side" "$work/grid_${side}.obj"
[[ -s "$work/torus_${side}.obj" ]] || "$here/make_torus_obj.sh" "$side" "$work/torus_${side}.obj"
for ((r = 1; r <= runs; r++)); do
  for mesh in grid torus; do
    for flag in "" --visibility; do
      rm -rf "$work/out"
      /usr/bin/time -f "%e %M" -o "$work/time.txt" \
        "$tool" --mesh "$work/${mesh}_${side}.obj" --outputs obj,csv,glb -o "$work/out" -q --timings $flag 2> "$work/stderr.txt"
      seen=$(awk '$1 == "seen" { print $2 }' "$work/stderr.txt")
      read -r seconds kb < "$work/time.txt"
      printf "run %d %-5s %-12s %6.2f s %7.1f MiB  seen %s s\n" "$r" "$mesh" "${flag:-plain}" "$seconds" \
        "$(echo "$kb / 1024" | bc -l)" "${seen:--}"
    done
  done
done
