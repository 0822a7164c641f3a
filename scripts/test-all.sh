#!/usr/bin/env bash
# Sets up a fresh machine and runs every test suite: the normal build, the
# address+undefined-sanitizer build, and the Windows DLL (cross-built with
# mingw-w64, tests under Wine) plain and with trapping undefined-behaviour
# checks; then a smoke run of the benchmarks (they build and start; nothing
# is measured).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --workflow --preset default
cmake --workflow --preset asan
cmake --workflow --preset windows
cmake --workflow --preset windows-ubsan
scripts/bench.sh --smoke
