#!/usr/bin/env bash
# Sets up a fresh machine and runs every test suite: the normal build and the
# address+undefined-sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --workflow --preset default
cmake --workflow --preset asan
