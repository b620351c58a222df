"""Writes, per glyph of a font, what fontTools and Python's unicodedata say
about it, for the font window's labels and searches.

Lines: NAME CODEPOINT-OR-MINUS-1 ADVANCE LSB RSB UNINAME
  CODEPOINT  the glyph's lowest BMP code point in the best cmap (-1: none)
  ADVANCE    hmtx advance width
  LSB, RSB   BoundsPen sidebearings ("**" for a glyph that draws nothing)
  UNINAME    the character's name as the editor shows it, spaces as "_"
             ("-" none): the Unicode 1.0 name the unicode-data package's
             UnicodeData.txt gives, else unicodedata.name; a code point of
             a named range (CJK ideographs, Hangul syllables) the range's
             bracketed name
Arguments: FONT OUTPUT [LIMIT]  (member 0; at most LIMIT glyphs in glyph order)
"""
import sys
import unicodedata

# Unicode 1.0 names and range records of the unicode-data package's file.
UNICODE1 = {}
RANGES = []
with open("/usr/share/unicode/UnicodeData.txt", encoding="utf-8") as data:
    first = None
    for line in data:
        fields = line.split(";")
        if len(fields) < 11:
            continue
        point = int(fields[0], 16)
        if fields[10]:
            UNICODE1[point] = fields[10]
        if fields[1].endswith(", First>"):
            first = (point, fields[1][: fields[1].rindex(",")] + ">")
        elif fields[1].endswith(", Last>") and first:
            RANGES.append((first[0], point, first[1]))
            first = None


def shown_name(code):
    if code in UNICODE1:
        return UNICODE1[code]
    for low, high, name in RANGES:
        if low <= code <= high:
            return name
    return unicodedata.name(chr(code), "")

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
        uni = shown_name(code) if code >= 0 else ""
        out.write("%s %d %d %s %s %s\n" % (name, code, advance, lsb, rsb, uni.replace(" ", "_") or "-"))
