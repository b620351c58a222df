"""Writes what the model tests build a document from: one character per
glyph of a font (member MEMBER of a collection), at most LIMIT glyphs.

A glyph's character number is its lowest cmap code point in the Basic
Multilingual Plane; glyphs without one take the lowest free numbers below
65,536 in glyph order.  Its Unicode value is its lowest code point of all.

Lines (fields separated by one space; texts in hexadecimal UTF-8, "-" for
an empty text):
  em UNITS
  metrics ASCENT DESCENT LINEGAP        from 'hhea' (descent as stored)
  name FAMILY STYLE POSTSCRIPT
  glyph NUMBER NAME ADVANCE UNICODE     UNICODE -1 when the glyph has none
"""
import sys

from fontTools.ttLib import TTFont


def text(value):
    return value.encode("utf-8").hex() if value else "-"


def main(path, member, limit, out):
    font = TTFont(path, fontNumber=member, lazy=True)
    order = font.getGlyphOrder()[:limit]
    wanted = set(order)
    lowest = {}
    for code, glyph in (font.getBestCmap() or {}).items():
        if glyph in wanted and (glyph not in lowest or code < lowest[glyph]):
            lowest[glyph] = code
    numbers = {g: c for g, c in lowest.items() if c <= 0xFFFF}
    taken = set(numbers.values())
    free = (n for n in range(0x10000) if n not in taken)
    for glyph in order:
        if glyph not in numbers:
            numbers[glyph] = next(free)
    names = font["name"]
    family = names.getDebugName(1) or ""
    style = names.getDebugName(2) or ""
    postscript = names.getDebugName(6) or ""
    hhea = font["hhea"]
    out.write("em %d\n" % font["head"].unitsPerEm)
    out.write("metrics %d %d %d\n" % (hhea.ascent, hhea.descent, hhea.lineGap))
    out.write("name %s %s %s\n" % (text(family), text(style), text(postscript)))
    metrics = font["hmtx"].metrics
    for glyph in order:
        out.write("glyph %d %s %d %d\n" % (numbers[glyph], glyph, metrics[glyph][0], lowest.get(glyph, -1)))


if __name__ == "__main__":
    with open(sys.argv[4], "w") as f:
        main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), f)
