#!/usr/bin/env bash
# Sets up a fresh machine, builds the module and runs it through the stand-in
# host on the built-in default scene.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
build/default/tool/qk-describe build/default/qelvo_Korsalind_64.p
