#!/usr/bin/env bash
# Sets up a fresh machine, builds the module and runs it through the stand-in
# host on the built-in default scene. The results land in out/: the object
# with its "viewport" map (torus.lwo, .obj, .glb), torus.csv, the UV layout
# (torus_uv_layout.png, .svg) and the projection check (torus_check.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
build/default/tool/viewport-uv --describe
build/default/tool/viewport-uv --output-dir out
