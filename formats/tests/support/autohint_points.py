# The on-curve points fontTools' RecordingPen gives for glyphs of a
# TrueType font (implied on-curve points between off-curve ones included):
#   glyph <name> <contours> <x>,<y> ...   (coordinates as floats)
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import RecordingPen

font = TTFont(sys.argv[1])
glyphs = font.getGlyphSet()
for name in sys.argv[2:]:
    pen = RecordingPen()
    glyphs[name].draw(pen)
    points = []
    for op, args in pen.value:
        if op in ("moveTo", "lineTo"):
            points.append(args[0])
        elif op == "qCurveTo":
            offs, end = args[:-1], args[-1]
            for a, b in zip(offs, offs[1:]):
                points.append(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2))
            if end is not None:
                points.append(end)
        elif op == "curveTo":
            points.append(args[-1])
    contours = sum(1 for op, _ in pen.value if op == "moveTo")
    print("glyph", name, contours, " ".join("%g,%g" % p for p in points))
