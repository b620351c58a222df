"""Writes a font's units per em and its cap and x heights, the oracle of the
font dimension tests: one line "UNITS CAPHEIGHT XHEIGHT".  The heights are
OS/2's sCapHeight and sxHeight; an OS/2 table older than version 2 has
none, and then the tops of the glyphs of "H" and "x" (fontTools' BoundsPen)
stand for them, as OpenType defines those fields.

Arguments: FONT MEMBER OUTPUT (MEMBER: the member of a collection).
"""
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
os2 = font["OS/2"]


def top(char):
    glyphs = font.getGlyphSet()
    pen = BoundsPen(glyphs)
    glyphs[font.getBestCmap()[ord(char)]].draw(pen)
    return pen.bounds[3]


cap = os2.sCapHeight if os2.version >= 2 else top("H")
xh = os2.sxHeight if os2.version >= 2 else top("x")
with open(sys.argv[3], "w") as out:
    out.write("%d %d %d\n" % (font["head"].unitsPerEm, cap, xh))
