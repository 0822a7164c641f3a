#!/usr/bin/env bash
# Sets up a fresh machine, builds the module alone (Linux and Windows, the
# Linux one with no C++ compiler at hand) and runs every test suite: the normal build (with
# valgrind's memcheck over the suites that run the module file), the
# address+undefined-sanitizer build, the Windows DLL (cross-built with
# mingw-w64, tests under Wine) plain and with trapping undefined-behaviour
# checks, each fuzz target's findings replayed and a fixed run of it, and a
# smoke run of the benchmarks (they build and start; nothing is measured).
# The same commit gives the same answer on every run: the soak and the fuzz
# runs start from fixed seeds.
#
#   scripts/test-all.sh           what CI runs: a few minutes of soak and fuzzing
#   scripts/test-all.sh --long    a long soak (2,000,000 activations from a new
#                                 seed) and 15 minutes per fuzz target from new
#                                 random seeds; keep what it finds in
#                                 fuzz/findings/<target>/ and mend it
#
# QK_SOAK_ACTIVATIONS, QK_SOAK_SEED and QK_FUZZ_SECONDS in the environment
# override either.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--long" ]]; then
  export QK_SOAK_ACTIVATIONS=${QK_SOAK_ACTIVATIONS:-2000000}
  export QK_SOAK_SEED=${QK_SOAK_SEED:-$(date +%s)}
  export QK_FUZZ_SECONDS=${QK_FUZZ_SECONDS:-900}
  echo "long run: soak seed $QK_SOAK_SEED, $QK_SOAK_ACTIVATIONS activations; $QK_FUZZ_SECONDS s per fuzz target"
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--long]" >&2
  exit 2
fi
scripts/setup.sh
# The module-only builds need nothing but a C compiler (the first is given
# none for C++, so it fails if it ever asks for one).
CXX=/nonexistent/c++ cmake --workflow --preset module
cmake --workflow --preset module-windows
scripts/bench.sh --smoke
cmake --workflow --preset fuzz
cmake --workflow --preset windows
cmake --workflow --preset windows-ubsan
cmake --workflow --preset asan
# Last, so the run closes on the main suite's summary.
cmake --workflow --preset default
