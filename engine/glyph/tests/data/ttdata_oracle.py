"""fontTools' reading of a TrueType font's glyphs for the glyph body tests.

usage: ttdata_oracle.py FONT
  one line per glyph:
  gid name advance|xmin ymin xmax ymax|end points|x,y,flags ...|instructions (hex)
  (composite glyphs: their decomposed points, no end points of their own
  are hidden; the box is that of the glyph record, 0 0 0 0 when empty).
"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
glyf = font["glyf"]
hmtx = font["hmtx"]
for gid, name in enumerate(font.getGlyphOrder()):
    g = glyf[name]
    coords, ends, flags = g.getCoordinates(glyf)
    box = [getattr(g, k, 0) for k in ("xMin", "yMin", "xMax", "yMax")]
    program = g.program.getBytecode().hex() if hasattr(g, "program") else ""
    pts = " ".join("%d,%d,%d" % (round(x), round(y), f) for (x, y), f in zip(coords, flags))
    print("%d %s %d|%s|%s|%s|%s" % (gid, name, hmtx[name][0], " ".join(map(str, box)),
                                    " ".join(map(str, ends)), pts, program))
