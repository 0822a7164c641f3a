#!/usr/bin/env bash
# Sets up a fresh machine and runs every test suite: the normal build and the
# address+undefined-sanitizer build; then a smoke run of the benchmarks (they
# build and start; nothing is measured).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --workflow --preset default
cmake --workflow --preset asan
scripts/bench.sh --smoke
