"""Writes, for one glyph of a font, the on-curve points fontTools'
RecordingPen draws, with every quadratic run split at its implied on-curve
points (the midpoints between consecutive off-curve points): the move point
and the end of every segment, a closing segment that ends on the contour's
start and a segment of no length adding none.

Lines: COUNT, then one "X Y" line per on-curve point in drawing order.
Arguments: FONT GLYPHNAME OUTPUT
"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
pen = RecordingPen()
font.getGlyphSet()[sys.argv[2]].draw(pen)
ends = []
points = []


def finish():
    while len(points) > 1 and points[-1] == points[0]:
        points.pop()
    ends.extend(points)


def add(p):
    p = tuple(p)
    if not points or points[-1] != p:
        points.append(p)


for op, args in pen.value:
    if op == "moveTo":
        points = [tuple(args[0])]
    elif op == "qCurveTo":
        offs = args[:-1]
        for a, b in zip(offs, offs[1:]):
            add(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2))
        if args[-1] is not None:
            add(args[-1])
    elif op in ("lineTo", "curveTo"):
        add(args[-1])
    elif op in ("closePath", "endPath"):
        finish()
        points = []
with open(sys.argv[3], "w") as out:
    out.write("%d\n" % len(ends))
    for x, y in ends:
        out.write("%r %r\n" % (float(x), float(y)))
