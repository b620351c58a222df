"""Writes a copy of a TrueType font whose 'glyf', 'loca' (long offsets) and
'hmtx' are the given bytes and whose 'maxp' takes the given composite
maxima, for the glyph form tests (ots-sanitize and FreeType then look at it).

Arguments: FONT GLYF LOCA HMTX MAXP OUTPUT; MAXP is a text of "name value"
lines (maxp field names).
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable


def raw(tag, path):
    table = DefaultTable(tag)
    with open(path, "rb") as f:
        table.data = f.read()
    return table


def main():
    source, glyf, loca, hmtx, maxp, target = sys.argv[1:7]
    font = TTFont(source, recalcBBoxes=False, recalcTimestamp=False)
    font["head"].indexToLocFormat = 1
    m = font["maxp"]
    numGlyphs = m.numGlyphs
    for line in open(maxp):
        name, value = line.split()
        setattr(m, name, int(value))
    for tag in ("hdmx", "LTSH", "VDMX", "kern", "GPOS", "GSUB", "GDEF", "fpgm", "prep", "cvt ", "gasp"):
        if tag in font:
            del font[tag]
    font["glyf"] = raw("glyf", glyf)
    font["loca"] = raw("loca", loca)
    font["hmtx"] = raw("hmtx", hmtx)
    m.numGlyphs = numGlyphs
    font.save(target, reorderTables=True)


if __name__ == "__main__":
    main()
