"""Every glyph of a font drawn through fontTools' TransformPen.

Usage: transform_pen.py INPUT FONT, where INPUT holds the affine map
"a b c d e f" (x' = a x + c y + e, y' = b x + d y + f, as TransformPen takes
it).  For each glyph with an outline, in glyph order: a line "G gid n" and
then n lines of eight numbers, the two halves (split at t = 0.5 by
splitCubicAtT) of every segment of the transformed outline as a cubic:
quadratic segments raised to cubics, straight ones (the closing line of a
contour included, when it has length) with controls at a third and two
thirds.  Composite glyphs are decomposed first.
"""
import sys

from fontTools.misc.bezierTools import splitCubicAtT
from fontTools.pens.basePen import BasePen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont


class HalvesPen(BasePen):
    def __init__(self, glyphSet):
        super().__init__(glyphSet)
        self.halves = []
        self.start = None

    def _moveTo(self, p):
        self.start = p

    def _cubic(self, p0, p1, p2, p3):
        for half in splitCubicAtT(p0, p1, p2, p3, 0.5):
            self.halves.append([c for pt in half for c in pt])

    def _lineTo(self, p):
        p0 = self._getCurrentPoint()
        d = (p[0] - p0[0], p[1] - p0[1])
        self._cubic(p0, (p0[0] + d[0] / 3, p0[1] + d[1] / 3), (p0[0] + 2 * d[0] / 3, p0[1] + 2 * d[1] / 3), p)

    def _curveToOne(self, p1, p2, p3):
        self._cubic(self._getCurrentPoint(), p1, p2, p3)

    def _qCurveToOne(self, p1, p2):
        p0 = self._getCurrentPoint()
        c1 = (p0[0] + 2 * (p1[0] - p0[0]) / 3, p0[1] + 2 * (p1[1] - p0[1]) / 3)
        c2 = (p2[0] + 2 * (p1[0] - p2[0]) / 3, p2[1] + 2 * (p1[1] - p2[1]) / 3)
        self._cubic(p0, c1, c2, p2)

    def _closePath(self):
        p0 = self._getCurrentPoint()
        if self.start is not None and p0 is not None and tuple(p0) != tuple(self.start):
            self._lineTo(self.start)


def main():
    with open(sys.argv[1]) as f:
        affine = tuple(float(t) for t in f.read().split()[:6])
    font = TTFont(sys.argv[2])
    glyphs = font.getGlyphSet()
    out = []
    for gid, name in enumerate(font.getGlyphOrder()):
        rec = DecomposingRecordingPen(glyphs)
        glyphs[name].draw(rec)
        pen = HalvesPen(glyphs)
        rec.replay(TransformPen(pen, affine))
        if not pen.halves:
            continue
        out.append("G %d %d" % (gid, len(pen.halves)))
        out.extend(" ".join(repr(float(v)) for v in h) for h in pen.halves)
    sys.stdout.write("\n".join(out) + "\n")


main()
