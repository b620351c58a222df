"""Writes, per glyph of a font, what fontTools and Python's unicodedata say
about it, for the font window's labels and searches.

Lines: NAME CODEPOINT-OR-MINUS-1 ADVANCE LSB RSB UNINAME
  CODEPOINT  the glyph's lowest BMP code point in the best cmap (-1: none)
  ADVANCE    hmtx advance width
  LSB, RSB   BoundsPen sidebearings ("**" for a glyph that draws nothing)
  UNINAME    unicodedata.name of the code point, spaces as "_" ("-" none)
Arguments: FONT OUTPUT [LIMIT]  (member 0; at most LIMIT glyphs in glyph order)
"""
import sys
import unicodedata

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=0)
glyphs = font.getGlyphSet()
cmap = font.getBestCmap() or {}
lowest = {}
for code, name in cmap.items():
    if code <= 0xFFFF and (name not in lowest or code < lowest[name]):
        lowest[name] = code
hmtx = font["hmtx"]
limit = int(sys.argv[3]) if len(sys.argv) > 3 else None
with open(sys.argv[2], "w") as out:
    for name in font.getGlyphOrder()[:limit]:
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        advance = hmtx[name][0]
        if pen.bounds is None:
            lsb = rsb = "**"
        else:
            lsb = "%.0f" % pen.bounds[0]
            rsb = "%.0f" % (advance - pen.bounds[2])
        code = lowest.get(name, -1)
        uni = unicodedata.name(chr(code), "") if code >= 0 else ""
        out.write("%s %d %d %s %s %s\n" % (name, code, advance, lsb, rsb, uni.replace(" ", "_") or "-"))
