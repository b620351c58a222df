"""Writes the interior extremes of every curve segment (quadratics raised
to cubics) of a font's glyphs,
as fontTools finds them, for the extreme-point tests.

Arguments: FONT OUTPUT.  One line per extreme: "x NAME X Y" (font units):
the point at a root t of the segment's derivative in x or in y, for t
beyond 1/32 of either end, and only when the point lies more than one unit
from both end points in x and in y.
"""
import sys

from fontTools.misc.bezierTools import calcCubicParameters, solveQuadratic
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


class ExtremesPen(BasePen):
    def __init__(self, glyph_set, name, out):
        super().__init__(glyph_set)
        self.name = name
        self.out = out

    def addComponent(self, name, transformation):
        pass  # a component's extremes are its own glyph's

    def _moveTo(self, p):
        pass

    def _lineTo(self, p):
        pass

    def _qCurveToOne(self, p1, p2):
        # A quadratic raised to the cubic the editor holds.
        p0 = self._getCurrentPoint()
        c1 = (p0[0] + 2 * (p1[0] - p0[0]) / 3, p0[1] + 2 * (p1[1] - p0[1]) / 3)
        c2 = (p2[0] + 2 * (p1[0] - p2[0]) / 3, p2[1] + 2 * (p1[1] - p2[1]) / 3)
        self._curveToOne(c1, c2, p2)

    def _curveToOne(self, p1, p2, p3):
        p0 = self._getCurrentPoint()
        # A straight segment (its points on one line) has no curve extreme.
        cross = lambda a, b: (a[0] - p0[0]) * (b[1] - p0[1]) - (a[1] - p0[1]) * (b[0] - p0[0])
        if all(abs(cross(q, r)) < 1e-9 for q in (p1, p2, p3) for r in (p1, p2, p3)):
            return
        (ax, ay), (bx, by), (cx, cy), (dx, dy) = calcCubicParameters(p0, p1, p2, p3)
        for a, b, c in ((ax, bx, cx), (ay, by, cy)):
            for t in solveQuadratic(3 * a, 2 * b, c):
                if not (1 / 32 <= t <= 31 / 32):
                    continue
                x = ((ax * t + bx) * t + cx) * t + dx
                y = ((ay * t + by) * t + cy) * t + dy
                if min(abs(x - p0[0]), abs(x - p3[0]), abs(y - p0[1]), abs(y - p3[1])) > 1:
                    self.out.write("x %s %r %r\n" % (self.name, x, y))


def main():
    font = TTFont(sys.argv[1])
    glyph_set = font.getGlyphSet()
    with open(sys.argv[2], "w") as out:
        for name in font.getGlyphOrder():
            glyph_set[name].draw(ExtremesPen(glyph_set, name, out))


if __name__ == "__main__":
    main()
