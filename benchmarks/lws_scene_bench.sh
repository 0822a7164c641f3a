#!/usr/bin/env bash
# A LightWave scene end to end: viewport-uv reads a .lws scene whose one
# object is the generated LWO2 grid of make_grid_lwo.py, runs the module
# through the scene's camera and writes the LWO back with its "viewport" map.
# Prints the median of each stage (the tool's --timings), of the whole process
# and of its peak memory (/usr/bin/time) over the runs.
#   benchmarks/lws_scene_bench.sh TOOL WORK_DIR [SIDE [RUNS]]   (SIDE 1000: 1e6 points)
# RUNNER runs the tool through another program: the Windows build under Wine,
#   RUNNER="cmake/wine-run.sh build/windows/wineprefix" benchmarks/lws_scene_bench.sh build/windows/tool/viewport-uv.exe ...
# OUTPUTS picks the outputs (default: lwo; "all" writes every one).
set -euo pipefail
tool=$1
work=$2
side=${3:-1000}
runs=${4:-5}
outputs=${OUTPUTS:-lwo}
read -r -a runner <<< "${RUNNER:-}"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
mesh="$work/grid_${side}.lwo"
[[ -s "$mesh" ]] || python3 "$here/make_grid_lwo.py" "$side" "$mesh"

# The grid spans -1..1 in x and y, facing -Z; the camera looks at it along
# +Z from 3.5 units away, a 1920 x 1080 render.
scene="$work/grid_${side}.lws"
envelope() { printf 'Channel %d\n{ Envelope\n  1\n  Key %s 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n' "$1" "$2"; }
{
  printf 'LWSC\n5\n\nFirstFrame 1\nLastFrame 1\nFrameStep 1\nFramesPerSecond 30\n\n'
  printf 'LoadObjectLayer 1 10000000 grid_%d.lwo\nObjectMotion\nNumChannels 9\n' "$side"
  for c in 0 1 2 3 4 5; do envelope $c 0; done
  for c in 6 7 8; do envelope $c 1; done
  printf '\nAddCamera 30000000\nCameraName Camera\nCameraMotion\nNumChannels 6\n'
  envelope 0 0; envelope 1 0; envelope 2 -3.5; envelope 3 0; envelope 4 0; envelope 5 0
  printf 'ZoomFactor 2\nFrameSize 1920 1080\nPixelAspect 1\nUseGlobalResolution 0\n'
  printf 'Plugin CameraHandler 1 Perspective\nEndPlugin\n\nCurrentCamera 0\n'
} > "$scene"

select=()
[[ "$outputs" == all ]] || select=(--outputs "$outputs")
times="$work/lws_times.txt"
: > "$times"
for ((r = 1; r <= runs; r++)); do
  rm -rf "$work/out"
  start=$(date +%s.%N)
  /usr/bin/time -f "maxrss %M" -o "$work/rss.txt" \
    "${runner[@]}" "$tool" "$scene" "${select[@]}" -o "$work/out" --timings -q \
    2> "$work/stderr.txt"
  end=$(date +%s.%N)
  tr -d '\r' < "$work/stderr.txt" | awk -v r="$r" '/^  [a-z]+ +[0-9.]+ s/ { print r, $1, $2 }' >> "$times"
  awk -v r="$r" -v s="$start" -v e="$end" 'BEGIN { print r, "process", e - s }' >> "$times"
  awk -v r="$r" '/^maxrss/ { print r, "peak_MiB", $2 / 1024 }' "$work/rss.txt" >> "$times"
done

echo "viewport-uv on a LightWave scene with a ${side} x ${side} grid ($((side * side)) points), outputs: $outputs, median of $runs runs:"
awk '
  { t[$2, ++n[$2]] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++k] = $2 } }
  function median(name,   m, i, j, x, a) {
    m = n[name]
    for (i = 1; i <= m; i++) a[i] = t[name, i]
    for (i = 2; i <= m; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    total = median("total")
    for (i = 1; i <= k; i++) {
      name = order[i]
      if (name == "total" || name == "process" || name == "peak_MiB") continue
      printf "  %-8s %7.3f s  %5.1f%%\n", name, median(name), 100 * median(name) / total
    }
    printf "  %-8s %7.3f s\n", "total", total
    printf "  %-8s %7.3f s  (the whole process, start to exit)\n", "process", median("process")
    printf "  %-8s %7.1f MiB (peak resident memory)\n", "memory", median("peak_MiB")
  }
' "$times"
