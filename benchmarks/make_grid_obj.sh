#!/usr/bin/env bash
# Writes a wavy square grid of SIDE x SIDE points and (SIDE-1)^2 quads as an
# OBJ file, two units across, centred on the origin in the XY plane.
#   benchmarks/make_grid_obj.sh SIDE OUT.obj      (SIDE 1000: a million points)
set -euo pipefail
side=$1
out=$2
awk -v n="$side" 'BEGIN {
  print "# generated grid, " n " x " n " points"
  for (j = 0; j < n; j++)
    for (i = 0; i < n; i++) {
      x = -1 + 2 * i / (n - 1); y = -1 + 2 * j / (n - 1)
      printf "v %.6f %.6f %.6f\n", x, y, 0.1 * sin(6 * x) * cos(6 * y)
    }
  for (j = 0; j < n - 1; j++)
    for (i = 0; i < n - 1; i++) {
      a = j * n + i + 1
      printf "f %d %d %d %d\n", a, a + 1, a + n + 1, a + n
    }
}' > "$out"
