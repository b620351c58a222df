"""Writes sample points of every glyph of a font with fontTools'
PointInsidePen verdict (non-zero winding, components decomposed), for the
fill hit tests.

Arguments: FONT MEMBER GRID OUTPUT.  Per glyph that draws something,
"g NAME" and then GRID x GRID lines "p X Y INSIDE" (font units; INSIDE 1 or
0): points spread over the glyph's bounds at offsets that avoid the
glyph's own coordinates.
"""
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont


class Decomposed(DecomposingRecordingPen):
    """The glyph's drawing with its components drawn in, as every pen of
    fontTools decomposes them (a missing component is left out)."""

    skipMissingComponents = True


def main(path, member, grid, out):
    font = TTFont(path, fontNumber=member, lazy=True)
    glyph_set = font.getGlyphSet()
    for name in font.getGlyphOrder():
        # Drawn once, and the drawing replayed into each pen: decoding the
        # glyph again per sample point was most of the script's time.
        glyph = Decomposed(glyph_set)
        glyph_set[name].draw(glyph)
        bounds = BoundsPen(glyph_set)
        glyph.replay(bounds)
        if bounds.bounds is None:
            continue
        x0, y0, x1, y1 = bounds.bounds
        out.write("g %s\n" % name)
        for i in range(grid):
            for j in range(grid):
                x = x0 + (x1 - x0) * (i + 0.37139) / grid
                y = y0 + (y1 - y0) * (j + 0.61803) / grid
                pen = PointInsidePen(glyph_set, (x, y), evenOdd=False)
                glyph.replay(pen)
                out.write("p %r %r %d\n" % (x, y, 1 if pen.getResult() else 0))


if __name__ == "__main__":
    with open(sys.argv[-1], "w") as f:
        main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), f)
