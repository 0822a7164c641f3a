#!/usr/bin/env bash
# The LWO round trip end to end: viewport-uv reads a generated LWO2 grid, runs
# the module and writes the file back with its "viewport" map (LWO output
# only). Prints the median of each stage (the tool's --timings), of the whole
# process and of its peak memory (/usr/bin/time) over the runs.
#   benchmarks/lwo_round_trip_bench.sh [--lws] TOOL WORK_DIR [SIDE [RUNS]]   (SIDE 1000: 1e6 points)
# With --lws the grid comes from a LightWave scene written next to it
# (LoadObjectLayer 1, a still camera 3 units in front, viewport 0 its view)
# instead of --mesh and --view.
# RUNNER runs the tool through another program, the Windows build under Wine:
#   RUNNER="cmake/wine-run.sh build/windows/wineprefix" \
#     benchmarks/lwo_round_trip_bench.sh --lws build/windows/tool/viewport-uv.exe WORK_DIR
# OUTPUTS picks other outputs than the LWO ("all": every one).
set -euo pipefail
read -r -a runner <<< "${RUNNER:-}"
outputs=(--outputs "${OUTPUTS:-lwo}")
if [[ ${OUTPUTS:-} == all ]]; then outputs=(); fi
lws=0
if [[ ${1:-} == --lws ]]; then
  lws=1
  shift
fi
tool=$1
work=$2
side=${3:-1000}
runs=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
mesh="$work/grid_${side}.lwo"
[[ -s "$mesh" ]] || python3 "$here/make_grid_lwo.py" "$side" "$mesh"
input=(--mesh "$mesh" --view front --viewport 1000 1000)
from="--mesh grid_${side}.lwo --view front"
if ((lws)); then
  scene="$work/grid_${side}.lws"
  key() { printf 'Channel %d\n{ Envelope\n  1\n  Key %s 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n' "$1" "$2"; }
  {
    printf 'LWSC\n5\n\nFirstFrame 1\nLastFrame 1\nFramesPerSecond 30\n\n'
    printf 'LoadObjectLayer 1 10000000 grid_%s.lwo\n' "$side"
    printf '\nAddCamera 30000000\nCameraName Camera\nCameraMotion\nNumChannels 6\n'
    key 0 0; key 1 0; key 2 -3; key 3 0; key 4 0; key 5 0
    printf 'ZoomFactor 2\nFrameSize 1000 1000\nPixelAspect 1\nPlugin CameraHandler 1 Perspective\nEndPlugin\n'
    printf '\nCurrentCamera 0\n'
  } > "$scene"
  input=("$scene")
  from="grid_${side}.lws (camera view)"
fi

times="$work/lwo_times.txt"
: > "$times"
for ((r = 1; r <= runs; r++)); do
  rm -rf "$work/out"
  start=$(date +%s.%N)
  /usr/bin/time -f "maxrss %M" -o "$work/rss.txt" \
    "${runner[@]}" "$tool" "${input[@]}" "${outputs[@]}" -o "$work/out" --timings -q \
    2> "$work/stderr.txt"
  end=$(date +%s.%N)
  tr -d '\r' < "$work/stderr.txt" | awk -v r="$r" '/^  [a-z]+ +[0-9.]+ s/ { print r, $1, $2 }' >> "$times"
  awk -v r="$r" -v s="$start" -v e="$end" 'BEGIN { print r, "process", e - s }' >> "$times"
  awk -v r="$r" '/^maxrss/ { print r, "peak_MiB", $2 / 1024 }' "$work/rss.txt" >> "$times"
done

echo "viewport-uv LWO round trip on a ${side} x ${side} grid ($((side * side)) points) from $from, median of $runs runs:"
awk -f "$here/stage_medians.awk" "$times"
ls -l "$mesh" "$work/out" | awk '/\.lwo$/ { printf "  %-40s %6.1f MB\n", $9, $5 / 1e6 }'
