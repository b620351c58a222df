"""Writes, per glyph of a font, what fontTools says of its metrics and box,
for the outline window's metric lines and fitting.

Lines: NAME ADVANCE XMIN YMIN XMAX YMAX  (the box "- - - -" when the glyph
draws nothing; BoundsPen over the glyph set, components decomposed)
Arguments: FONT MEMBER OUTPUT [LIMIT]  (at most LIMIT glyphs in glyph order)
"""
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))
glyphs = font.getGlyphSet()
hmtx = font["hmtx"]
limit = int(sys.argv[4]) if len(sys.argv) > 4 else None
with open(sys.argv[3], "w") as out:
    for name in font.getGlyphOrder()[:limit]:
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        box = "- - - -" if pen.bounds is None else "%.3f %.3f %.3f %.3f" % tuple(pen.bounds)
        out.write("%s %d %s\n" % (name, hmtx[name][0], box))
