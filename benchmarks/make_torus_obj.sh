#!/usr/bin/env bash
# Writes a closed mesh: a torus of SIDE x SIDE points and as many quads as an
# OBJ file (ring radius 1, tube radius 0.4, in the XY plane).
#   benchmarks/make_torus_obj.sh SIDE OUT.obj      (SIDE 1000: a million points)
set -euo pipefail
side=$1
out=$2
awk -v n="$side" 'BEGIN {
  pi = atan2(0, -1)
  print "# generated torus, " n " x " n " points"
  for (j = 0; j < n; j++)
    for (i = 0; i < n; i++) {
      a = 2 * pi * j / n; b = 2 * pi * i / n; r = 1 + 0.4 * cos(b)
      printf "v %.6f %.6f %.6f\n", r * cos(a), r * sin(a), 0.4 * sin(b)
    }
  for (j = 0; j < n; j++)
    for (i = 0; i < n; i++) {
      a = j * n + i + 1; b = j * n + (i + 1) % n + 1
      c = ((j + 1) % n) * n + (i + 1) % n + 1; d = ((j + 1) % n) * n + i + 1
      printf "f %d %d %d %d\n", a, b, c, d
    }
}' > "$out"
