"""The perspective tool's mapping, written out independently: row vectors
(x, y, z, 1) through translate(-s), a turn about y by b, a turn about x by
a, translate(s), translate(-c), the projection w = 1 + z / D (none when
|D| < 1e-14), translate(c); then divided by w.

Arguments: sx sy cx cy D a_degrees b_degrees x0 y0 x1 y1 ...
Prints one "x y" line per point, or "refused" when w <= 0.
"""
import math
import sys


def mul(p, m):
    return [sum(p[i] * m[i][j] for i in range(4)) for j in range(4)]


def ident():
    return [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]


def translate(x, y):
    m = ident()
    m[3][0], m[3][1] = x, y
    return m


def main(argv):
    sx, sy, cx, cy, d, a, b = map(float, argv[:7])
    a, b = math.radians(a), math.radians(b)
    ry = ident()
    ry[0][0] = ry[2][2] = math.cos(b)
    ry[0][2], ry[2][0] = -math.sin(b), math.sin(b)
    rx = ident()
    rx[1][1] = rx[2][2] = math.cos(a)
    rx[1][2], rx[2][1] = math.sin(a), -math.sin(a)
    proj = ident()
    if abs(d) >= 1e-14:
        proj[2][2], proj[2][3] = 0.0, 1.0 / d
    steps = [translate(-sx, -sy), ry, rx, translate(sx, sy), translate(-cx, -cy), proj, translate(cx, cy)]
    pts = list(map(float, argv[7:]))
    for i in range(0, len(pts) - 1, 2):
        p = [pts[i], pts[i + 1], 0.0, 1.0]
        for m in steps:
            p = mul(p, m)
        if p[3] <= 0:
            print("refused")
        else:
            print("%.6f %.6f" % (p[0] / p[3], p[1] / p[3]))


if __name__ == "__main__":
    main(sys.argv[1:])
