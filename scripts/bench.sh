#!/usr/bin/env bash
# Builds the benchmarks (bench preset: Release, no sanitizers) and runs them.
#   scripts/bench.sh            every size, repeated ($QK_BENCH_REPETITIONS,
#                               default 5); JSON, text, the plot and the tool
#                               run in build/bench/results (or $QK_BENCH_OUT)
#   scripts/bench.sh --smoke    each benchmark once on the smallest size: proves
#                               they build and start, measures nothing
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=false
[[ "${1:-}" == "--smoke" ]] && smoke=true

scripts/setup.sh
cmake --workflow --preset bench >/dev/null
bin=build/bench/benchmarks

# Google Benchmark reports a benchmark that gave up with an error but still
# exits 0; its text output says so.
run() {
  local name=$1; shift
  local out
  out=$("$bin/$name" "$@" 2>&1) || { echo "$out"; echo "bench: $name failed" >&2; return 1; }
  echo "$out"
  if grep -q "ERROR OCCURRED" <<<"$out"; then echo "bench: $name reported an error" >&2; return 1; fi
}

if $smoke; then
  run qk_bench_pass --benchmark_filter='/1000/' --benchmark_min_time=0.01
  run qk_bench_formula --benchmark_filter='/1000$|FitAlone' --benchmark_min_time=0.01
  run qk_bench_heap --benchmark_filter='/1000/'
  run qk_bench_bake --benchmark_filter='/256' --benchmark_min_time=0.01
  benchmarks/tool_bench.sh build/bench/tool/viewport-uv build/bench/smoke 10 1
  exit 0
fi

out=${QK_BENCH_OUT:-build/bench/results}
reps=${QK_BENCH_REPETITIONS:-5}
mkdir -p "$out"
common=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true --benchmark_out_format=json)
run qk_bench_pass "${common[@]}" --benchmark_out="$out/pass.json" | tee "$out/pass.txt"
run qk_bench_formula "${common[@]}" --benchmark_out="$out/formula.json" | tee "$out/formula.txt"
# Fixed pass counts (1,000 per size): the counts are exact, one run is enough.
run qk_bench_heap --benchmark_out_format=json --benchmark_out="$out/heap.json" | tee "$out/heap.txt"
# What a first touch of memory costs on this machine, which the tool's figures hinge on.
run qk_bench_page_touch | tee "$out/page_touch.txt"
# The bake's texels alone, on a sphere of 1M quads.
run qk_bench_bake "${common[@]}" --benchmark_out="$out/bake.json" | tee "$out/bake.txt"
benchmarks/plot.sh "$out/pass.json" "$out/time_per_point.png"
benchmarks/tool_bench.sh build/bench/tool/viewport-uv "$out/tool" 1000 "$reps" | tee "$out/tool.txt"
