"""Writes, per glyph of a font, what fontTools' RecordingPen draws: the
number of on-curve points (the move point and the end of every segment; a
closing segment that ends on the contour's start, and a segment of no
length, add none), the number of contours and of components.

Lines: NAME ONCURVE CONTOURS COMPONENTS
Arguments: FONT OUTPUT
"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
glyphs = font.getGlyphSet()
out = open(sys.argv[2], "w")
for name in font.getGlyphOrder():
    pen = RecordingPen()
    glyphs[name].draw(pen)
    oncurve = contours = components = 0
    points = []

    def finish():
        global oncurve
        while len(points) > 1 and points[-1] == points[0]:
            points.pop()
        oncurve += len(points)

    for op, args in pen.value:
        if op == "moveTo":
            points = [tuple(args[0])]
            contours += 1
        elif op in ("lineTo", "curveTo", "qCurveTo"):
            end = tuple(args[-1])
            if not points or points[-1] != end:
                points.append(end)
        elif op in ("closePath", "endPath"):
            finish()
            points = []
        elif op == "addComponent":
            components += 1
    out.write("%s %d %d %d\n" % (name, oncurve, contours, components))
out.close()
