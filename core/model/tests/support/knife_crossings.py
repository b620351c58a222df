"""Writes where a horizontal knife at half the x-height crosses the own
contours of every glyph of a TrueType or CFF font, as
fontTools.misc.bezierTools finds it, for the knife tests.

Arguments: FONT OUTPUT.  Lines (font units):
  y VALUE                   the knife's height: half the 'x' glyph's top
  c NAME CONTOUR COUNT      crossings with the CONTOUR-th own contour of
                            the glyph (components are left out), closing
                            segments included
Curves (quadratics as they are) are crossed with curveLineIntersections, straight segments with
segmentSegmentIntersections (within both segments).
"""
import sys

from fontTools.misc.bezierTools import curveLineIntersections, segmentSegmentIntersections
from fontTools.pens.basePen import BasePen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont


class CrossingPen(BasePen):
    def __init__(self, glyph_set, line):
        super().__init__(glyph_set)
        self.line = line
        self.counts = []
        self.start = None

    def addComponent(self, name, transformation):
        pass

    def _moveTo(self, p):
        self.counts.append(0)
        self.start = p

    def _lineTo(self, p):
        p0 = self._getCurrentPoint()
        if p0 == p:
            return
        # Straight segments are crossed as infinite lines: only parameters
        # within both segments count.
        hits = segmentSegmentIntersections((p0, p), self.line)
        self.counts[-1] += sum(1 for h in hits if 0 <= h.t1 <= 1 and 0 <= h.t2 <= 1)

    def _qCurveToOne(self, p1, p2):
        # The same curve as the cubic the editor holds.
        p0 = self._getCurrentPoint()
        self.counts[-1] += len(curveLineIntersections((p0, p1, p2), self.line))

    def _curveToOne(self, p1, p2, p3):
        p0 = self._getCurrentPoint()
        self.counts[-1] += len(curveLineIntersections((p0, p1, p2, p3), self.line))

    def _closePath(self):
        p0 = self._getCurrentPoint()
        if p0 is not None and self.start is not None and p0 != self.start:
            self._lineTo(self.start)


def main():
    font = TTFont(sys.argv[1])
    glyph_set = font.getGlyphSet()
    bounds = BoundsPen(glyph_set)
    glyph_set["x"].draw(bounds)
    y = bounds.bounds[3] / 2
    line = ((-100000, y), (100000, y))
    out = ["y %r" % y]
    for name in font.getGlyphOrder():
        pen = CrossingPen(glyph_set, line)
        glyph_set[name].draw(pen)
        for i, n in enumerate(pen.counts):
            out.append("c %s %d %d" % (name, i, n))
    with open(sys.argv[-1], "w") as f:
        f.write("\n".join(out) + "\n")


main()
