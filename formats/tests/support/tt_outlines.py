"""Every glyph of a font as its 'glyf' entry places it: composites
decomposed by fontTools (getCoordinates: components under their transforms,
offsets or matched points), drawn as fontTools' glyphs draw (a RecordingPen
receives each contour from an on-curve point), with the quadratic segments
raised to the cubics they equal: a quadratic (p0, q, p1) becomes
(p0, p0 + 2/3 (q - p0), p1 + 2/3 (q - p1), p1), implied on-curve points
being the midpoints decomposeQuadraticSegment gives.  Nothing is moved by
the side bearing: the test moves a simple glyph by its side bearing less its
header's xMin (as fontTools' glyph set and TrueType rasterisers place it).

Lines (font units, numbers as Python writes them):
  g INDEX LSB XMIN           one per glyph in glyph order; XMIN the header's
                             xMin of a glyph with contours of its own, '-'
                             for an empty or composite glyph
  m X Y | l X Y | c X1 Y1 X2 Y2 X3 Y3 | z
  skip                       a contour of off-curve points only

Arguments: FONT OUTPUT
"""
import sys

from fontTools.pens.basePen import decomposeQuadraticSegment
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
glyf = font["glyf"]
hmtx = font["hmtx"]
out = open(sys.argv[2], "w")


def raise_quadratic(p0, q, p1):
    c1 = (p0[0] + 2.0 / 3.0 * (q[0] - p0[0]), p0[1] + 2.0 / 3.0 * (q[1] - p0[1]))
    c2 = (p1[0] + 2.0 / 3.0 * (q[0] - p1[0]), p1[1] + 2.0 / 3.0 * (q[1] - p1[1]))
    return c1 + c2 + p1


def draw(coordinates, ends, flags, pen):
    # As fontTools' Glyph.draw draws a simple glyph's contours.
    start = 0
    for end in ends:
        end = end + 1
        contour = list(coordinates[start:end])
        on = [f & 1 for f in flags[start:end]]
        start = end
        if 1 not in on:
            contour.append(None)
            pen.qCurveTo(*contour)
        else:
            first = on.index(1) + 1
            contour = contour[first:] + contour[:first]
            on = on[first:] + on[:first]
            pen.moveTo(contour[-1])
            while contour:
                nxt = on.index(1) + 1
                if nxt == 1:
                    pen.lineTo(contour[0])
                else:
                    pen.qCurveTo(*contour[:nxt])
                contour = contour[nxt:]
                on = on[nxt:]
        pen.closePath()


for index, name in enumerate(font.getGlyphOrder()):
    g = glyf[name]
    if g.numberOfContours == 0:
        out.write("g %d %d -\n" % (index, hmtx[name][1]))
        continue
    coordinates, ends, flags = g.getCoordinates(glyf)
    own = "%d" % g.xMin if g.numberOfContours > 0 else "-"
    out.write("g %d %d %s\n" % (index, hmtx[name][1], own))
    pen = RecordingPen()
    draw([tuple(p) for p in coordinates], ends, flags, pen)
    current = None
    for op, args in pen.value:
        if op == "moveTo":
            current = args[0]
            out.write("m %r %r\n" % current)
        elif op == "lineTo":
            current = args[0]
            out.write("l %r %r\n" % current)
        elif op == "qCurveTo":
            if args[-1] is None:
                out.write("skip\n")
                continue
            for q, p1 in decomposeQuadraticSegment(args):
                out.write("c %r %r %r %r %r %r\n" % raise_quadratic(current, q, p1))
                current = p1
        elif op == "closePath":
            out.write("z\n")
out.close()
