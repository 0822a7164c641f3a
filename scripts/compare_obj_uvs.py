#!/usr/bin/env python3
# Compares the UVs of two viewport-uv OBJ outputs point by point, matching
# points by position (read as floats): an older tool numbered points in
# first-use order with coincident corners joined, the current one in the
# file's v order. UVs are written as shortest round-trip text, so equal text
# is equal bits.
#   scripts/compare_obj_uvs.py OLD.obj NEW.obj
import struct
import sys


def f32(text):
    return struct.unpack('<f', struct.pack('<f', float(text)))[0]


def read(path):
    points, uvs = [], []
    with open(path, 'rb') as fh:
        for raw in fh:
            parts = raw.decode('latin-1').split()
            if not parts:
                continue
            if parts[0] == 'v':
                points.append(tuple(f32(t) + 0.0 for t in parts[1:4]))
            elif parts[0] == 'vt':
                uvs.append((parts[1], parts[2]))
    if len(points) != len(uvs):
        sys.exit(f'{path}: {len(points)} v lines but {len(uvs)} vt lines')
    return points, uvs


old_points, old_uvs = read(sys.argv[1])
new_points, new_uvs = read(sys.argv[2])
old = {}
for p, t in zip(old_points, old_uvs):
    old.setdefault(p, t)
same = differ = unmatched = 0
for p, t in zip(new_points, new_uvs):
    if p not in old:
        unmatched += 1
    elif old[p] == t:
        same += 1
    else:
        differ += 1
print(f'{sys.argv[2]}: {len(new_points)} points (old: {len(old_points)}); same UV bits {same}, '
      f'different {differ}, position not in the old output {unmatched}')
sys.exit(1 if differ else 0)
