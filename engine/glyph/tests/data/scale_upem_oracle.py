"""fontTools' em scaling of a TrueType font and its measured side bearings.

Usage: scale_upem_oracle.py FONT NEW_UPEM
Prints per glyph "O index x,y ..." with its (decomposed) coordinates in
glyf order, "G index composite advance scaledAdvance x,y ..." with the
scaled ones, then "B index advance xMin
xMax" with the box of the unscaled glyph (ControlBoundsPen, decomposed;
"-" for an empty glyph; the engine's exact box takes quadratic off-curve
points as points, so for these outlines the two boxes are one), then per kern pair "K left right value scaled".
"""
import sys

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.scaleUpem import scale_upem

path, upem = sys.argv[1], int(sys.argv[2])
before = TTFont(path)
after = TTFont(path)
scale_upem(after, upem)
order = before.getGlyphOrder()
index = {name: i for i, name in enumerate(order)}
glyf0, glyf1 = before["glyf"], after["glyf"]
glyphset = before.getGlyphSet()
for i, name in enumerate(order):
    coords, _, _ = glyf0[name].getCoordinates(glyf0)
    print("O %d %s" % (i, " ".join("%d,%d" % (x, y) for x, y in coords)))
    coords, _, _ = glyf1[name].getCoordinates(glyf1)
    points = " ".join("%d,%d" % (x, y) for x, y in coords)
    print("G %d %d %d %d %s" % (i, int(glyf0[name].isComposite()), before["hmtx"][name][0],
                                after["hmtx"][name][0], points))
    pen = ControlBoundsPen(glyphset)
    glyphset[name].draw(pen)
    if pen.bounds is None:
        print("B %d %d - -" % (i, before["hmtx"][name][0]))
    else:
        print("B %d %d %.6f %.6f" % (i, before["hmtx"][name][0], pen.bounds[0], pen.bounds[2]))
if "kern" in before:
    for t0, t1 in zip(before["kern"].kernTables, after["kern"].kernTables):
        for (left, right), value in t0.kernTable.items():
            print("K %d %d %d %d" % (index[left], index[right], value, t1.kernTable[(left, right)]))
