"""The kerning pairs fontTools reads in a font, for the Kerning Pairs test.

Usage: kern_pairs_oracle.py FONT OUT

FONT is a TrueType font (its 'kern' table's format 0 subtables) or a Type 1
font with its AFM beside it (same name, ".afm": its KPX pairs).  Writes to
OUT one line per pair, "FIRST SECOND VALUE" (glyph names, value in font
units), ordered bytewise by the first name, then the second.
"""
import os
import sys

from fontTools import afmLib
from fontTools.ttLib import TTFont


def pairs_of(path):
    if path.lower().endswith((".ttf", ".otf")):
        font = TTFont(path, lazy=True)
        out = {}
        if "kern" in font:
            for table in font["kern"].kernTables:
                if getattr(table, "format", None) == 0:
                    out.update(table.kernTable)
        return out
    afm = afmLib.AFM(os.path.splitext(path)[0] + ".afm")
    return dict(afm._kerning)


def main():
    path, out = sys.argv[1], sys.argv[2]
    pairs = pairs_of(path)
    key = lambda item: (item[0][0].encode("utf-8"), item[0][1].encode("utf-8"))
    with open(out, "w") as o:
        for (first, second), value in sorted(pairs.items(), key=key):
            o.write("%s %s %d\n" % (first, second, value))


if __name__ == "__main__":
    main()
