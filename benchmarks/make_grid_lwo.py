#!/usr/bin/env python3
"""Writes the wavy grid of make_grid_obj.sh as an LWO2 object: SIDE x SIDE
points and (SIDE-1)^2 quads in one layer, with a surface, polygon tags and a
UV map of its own, so a round trip has chunks to keep.
    benchmarks/make_grid_lwo.py SIDE OUT.lwo      (SIDE 1000: a million points)
"""
import math
import struct
import sys
from array import array


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack(">I", len(data)) + data + pad


def s0(text):
    raw = text.encode() + b"\0"
    return raw + (b"\0" if len(raw) % 2 else b"")


def vx(index):
    return struct.pack(">H", index) if index < 0xFF00 else struct.pack(">I", index | 0xFF000000)


def main():
    n = int(sys.argv[1])
    out = sys.argv[2]
    # Layout's axes: the OBJ grid's Z negated, so both show the same surface.
    points = array("f")
    uvs = bytearray()
    for j in range(n):
        y = -1 + 2 * j / (n - 1)
        for i in range(n):
            x = -1 + 2 * i / (n - 1)
            points.extend((x, y, -0.1 * math.sin(6 * x) * math.cos(6 * y)))
            uvs += vx(j * n + i) + struct.pack(">ff", i / (n - 1), j / (n - 1))
    if sys.byteorder == "little":
        points.byteswap()

    # Clockwise seen from the front (-Z side): the OBJ's quads reversed.
    pols = bytearray(b"FACE")
    ptag = bytearray(b"SURF")
    quad = struct.pack(">H", 4)
    for j in range(n - 1):
        for i in range(n - 1):
            a = j * n + i
            pols += quad + vx(a) + vx(a + n) + vx(a + n + 1) + vx(a + 1)
    for p in range((n - 1) * (n - 1)):
        ptag += vx(p) + b"\0\0"

    body = b"LWO2"
    body += chunk(b"TAGS", s0("Grid"))
    body += chunk(b"LAYR", struct.pack(">HHfff", 0, 0, 0, 0, 0) + s0("grid"))
    body += chunk(b"PNTS", points.tobytes())
    body += chunk(b"BBOX", struct.pack(">6f", -1, -1, -0.1, 1, 1, 0.1))
    body += chunk(b"VMAP", b"TXUV" + struct.pack(">H", 2) + s0("UV") + bytes(uvs))
    body += chunk(b"POLS", bytes(pols))
    body += chunk(b"PTAG", bytes(ptag))
    body += chunk(b"SURF", s0("Grid") + s0("") + b"COLR" + struct.pack(">HfffH", 14, 0.8, 0.8, 0.8, 0))
    with open(out, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


if __name__ == "__main__":
    main()
