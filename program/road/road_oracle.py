"""What fontTools reads in a font, for the road test.

Usage: road_oracle.py FONT OUT [GLYPH]

Writes to OUT, one record a line (numbers in font units):
  upem U
  glyphs N
  g NAME ADVANCE           for every glyph, in glyph order
  u CODE NAME              every code of the best character map (decimal)
  k LEFT RIGHT VALUE       every pair of the 'kern' table's format 0 subtables
  p X Y                    every point of GLYPH's outline (when asked)
"""
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont


def main():
    path, out = sys.argv[1], sys.argv[2]
    wanted = sys.argv[3] if len(sys.argv) > 3 else None
    font = TTFont(path, lazy=True)
    lines = []
    lines.append("upem %d" % font["head"].unitsPerEm)
    order = font.getGlyphOrder()
    lines.append("glyphs %d" % len(order))
    hmtx = font["hmtx"]
    for name in order:
        lines.append("g %s %d" % (name, hmtx[name][0]))
    for code, name in sorted((font.getBestCmap() or {}).items()):
        lines.append("u %d %s" % (code, name))
    if "kern" in font:
        for table in font["kern"].kernTables:
            if getattr(table, "format", None) != 0:
                continue
            for (left, right), value in sorted(table.kernTable.items()):
                lines.append("k %s %s %d" % (left, right, value))
    if wanted is not None:
        glyphs = font.getGlyphSet()
        if wanted in glyphs:
            pen = DecomposingRecordingPen(glyphs)
            glyphs[wanted].draw(pen)
            for _, points in pen.value:
                for x, y in points:
                    lines.append("p %s %s" % (repr(float(x)), repr(float(y))))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
