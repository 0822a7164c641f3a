# A painting for the bake benchmark: WIDTH x HEIGHT RGB, a colour ramp with a
# checker, written as PNG with the standard library alone.
#   python3 make_painting_png.py 1920 1080 OUT.png
import struct
import sys
import zlib

width, height, target = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rows = bytearray()
for y in range(height):
    rows.append(0)
    for x in range(width):
        c = 255 if ((x // 64) + (y // 64)) % 2 else 160
        rows += bytes((x * 255 // width, y * 255 // height, c))


def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


with open(target, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n")
    out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
    out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
    out.write(chunk(b"IEND", b""))
