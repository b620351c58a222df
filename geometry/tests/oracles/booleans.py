"""booleanOperations' areas of the four booleans of glyph pairs.

Usage: booleans.py REQUESTS FONT
Each request line "NAME1 NAME2 DX" gets one line "B union intersection xor
difference": the AreaPen areas (absolute) of NAME1 and NAME2 shifted by DX
under union, intersection, exclusive-or and NAME2 minus NAME1.  Quadratic
outlines are raised to cubics exactly; every operation starts from fresh
glyphs.
"""
import sys

from booleanOperations.booleanGlyph import BooleanGlyph
from fontTools.pens.areaPen import AreaPen
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


class CubicPen(BasePen):
    def __init__(self, out, dx):
        super().__init__(None)
        self.out, self.dx = out, dx

    def _moveTo(self, p):
        self.out.moveTo((p[0] + self.dx, p[1]))

    def _lineTo(self, p):
        self.out.lineTo((p[0] + self.dx, p[1]))

    def _curveToOne(self, a, b, c):
        self.out.curveTo(*[(q[0] + self.dx, q[1]) for q in (a, b, c)])

    def _closePath(self):
        self.out.closePath()


def main():
    requests = open(sys.argv[1]).read().split("\n")
    glyphs = TTFont(sys.argv[2]).getGlyphSet()

    def make(name, dx):
        g = BooleanGlyph()
        glyphs[name].draw(CubicPen(g.getPen(), dx))
        return g

    for line in requests:
        parts = line.split()
        if len(parts) != 3:
            continue
        na, nb, dx = parts[0], parts[1], float(parts[2])
        areas = []
        for op in ("union", "intersection", "xor", "difference"):
            a, b = make(na, 0), make(nb, dx)
            r = b.difference(a) if op == "difference" else getattr(a, op)(b)
            pen = AreaPen()
            r.draw(pen)
            areas.append(abs(pen.value))
        print("B " + " ".join("%.3f" % v for v in areas))


if __name__ == "__main__":
    main()
