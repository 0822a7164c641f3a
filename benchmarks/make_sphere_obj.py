# A UV sphere of radius 1 as OBJ, mapped by longitude and latitude (one
# island, the seam at longitude 0 split in the map): AROUND x DOWN quads.
#   python3 make_sphere_obj.py AROUND DOWN OUT.obj   (1414 707: 1M faces)
import math
import sys

around, down, target = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(target, "w") as out:
    w = out.write
    for j in range(down + 1):
        lat = math.pi / 2 - math.pi * j / down
        y, r = math.sin(lat), math.cos(lat)
        for i in range(around + 1):
            lon = 2 * math.pi * i / around
            w("v %.7f %.7f %.7f\n" % (r * math.sin(lon), y, r * math.cos(lon)))
    for j in range(down + 1):
        for i in range(around + 1):
            w("vt %.7f %.7f\n" % (i / around, 1 - j / down))
    for j in range(down):
        for i in range(around):
            a = j * (around + 1) + i + 1
            b, c, d = a + 1, a + around + 2, a + around + 1
            w("f %d/%d %d/%d %d/%d %d/%d\n" % (a, a, d, d, c, c, b, b))
