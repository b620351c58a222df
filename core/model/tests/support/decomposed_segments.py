"""Writes every glyph of a font as fontTools' DecomposingRecordingPen draws
it (components replaced by their outlines under their transforms), the
oracle of the styled drawing tests.  Quadratic segments are written as the
cubics they equal (controls two thirds of the way to the quadratic control
point).

Lines (numbers as Python writes them, font units):
  upem UNITS
  head XMIN YMIN XMAX YMAX
  g NAME
  s m X Y | s l X Y | s c X1 Y1 X2 Y2 X3 Y3 | s z
  s skip        a contour of off-curve points only (not compared)

Arguments: FONT MEMBER OUTPUT (MEMBER: the member of a collection).
"""
import sys

from fontTools.pens.basePen import decomposeQuadraticSegment
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))
glyphs = font.getGlyphSet()
head = font["head"]
out = open(sys.argv[3], "w")
out.write("upem %d\n" % head.unitsPerEm)
out.write("head %d %d %d %d\n" % (head.xMin, head.yMin, head.xMax, head.yMax))


def cubic(p0, q, p1):
    c1 = (p0[0] + 2.0 / 3.0 * (q[0] - p0[0]), p0[1] + 2.0 / 3.0 * (q[1] - p0[1]))
    c2 = (p1[0] + 2.0 / 3.0 * (q[0] - p1[0]), p1[1] + 2.0 / 3.0 * (q[1] - p1[1]))
    return c1, c2, p1


for name in font.getGlyphOrder():
    pen = DecomposingRecordingPen(glyphs)
    glyphs[name].draw(pen)
    out.write("g %s\n" % name)
    current = None
    for op, args in pen.value:
        if op == "moveTo":
            current = args[0]
            out.write("s m %r %r\n" % current)
        elif op == "lineTo":
            current = args[0]
            out.write("s l %r %r\n" % current)
        elif op == "curveTo":
            # More than three points: a run of cubics with implied on-curve
            # points is not produced by these fonts' tables.
            c1, c2, current = args
            out.write("s c %r %r %r %r %r %r\n" % (c1 + c2 + current))
        elif op == "qCurveTo":
            if args[-1] is None:
                out.write("s skip\n")
                continue
            for q, p1 in decomposeQuadraticSegment(args):
                c1, c2, current = cubic(current, q, p1)
                out.write("s c %r %r %r %r %r %r\n" % (c1 + c2 + current))
        elif op in ("closePath", "endPath"):
            out.write("s z\n")
out.close()
