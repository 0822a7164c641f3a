#!/usr/bin/env bash
# Plots time per point against mesh size, pass and floor, plain and camera
# view, from the medians in the pass benchmark's JSON output.
#   benchmarks/plot.sh PASS_JSON OUT_PNG
set -euo pipefail
json=$1
png=$2
data=$(mktemp)
trap 'rm -f "$data"' EXIT

# Google Benchmark writes one field per line; keep the medians' counters.
awk '
  /"name":/ { split($0, q, "\""); name = q[4] }
  /"aggregate_name":/ { split($0, q, "\""); agg = q[4] }
  /"pass_ns\/pt":/ { pass = $2 + 0 }
  /"floor_ns\/pt":/ { floor = $2 + 0 }
  /^    }/ {
    if (agg == "median" && name ~ /^BM_PassVsFloor\//) {
      split(name, part, "/")
      key = part[3]
      sizes[key] = 1
      if (part[2] == "plain") { pp[key] = pass; pf[key] = floor }
      else { cp[key] = pass; cf[key] = floor }
    }
    name = ""; agg = ""; pass = ""; floor = ""
  }
  END {
    for (s in sizes) print s, pp[s], pf[s], cp[s], cf[s] | "sort -n"
  }
' "$json" > "$data"

if [[ ! -s "$data" ]]; then
  echo "plot: no medians of BM_PassVsFloor in $json (run with --benchmark_repetitions)" >&2
  exit 1
fi

gnuplot <<GP
set terminal pngcairo size 900,560 font "DejaVu Sans,11" noenhanced
set output "$png"
set title "Viewport UV pass against the floor of host calls (median of repetitions, thread CPU time)"
set xlabel "points in the mesh"
set ylabel "ns per point"
set logscale x 10
set xtics ("1e3" 1e3, "1e4" 1e4, "1e5" 1e5, "1e6" 1e6, "1e7" 1e7)
set xrange [500:20000000]
set yrange [0:*]
set grid
set key bottom right
plot "$data" using 1:2 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "pass, plain view", \
     "$data" using 1:3 with linespoints lw 2 pt 6 dt 2 lc rgb "#1f77b4" title "floor, plain view", \
     "$data" using 1:4 with linespoints lw 2 pt 5 lc rgb "#d62728" title "pass, camera view", \
     "$data" using 1:5 with linespoints lw 2 pt 4 dt 2 lc rgb "#d62728" title "floor, camera view"
GP
echo "plot: $png"
