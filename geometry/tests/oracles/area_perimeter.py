"""fontTools' area and perimeter of every glyph of a font.

Usage: area_perimeter.py FONT OUT

Writes one line per glyph to OUT, in glyph order: "A area perimeter", the
signed AreaPen area (counter-clockwise positive) and the PerimeterPen length
of the glyph with its components drawn in ("A -" without outline).
"""
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.perimeterPen import PerimeterPen
from fontTools.ttLib import TTFont


def main():
    font = TTFont(sys.argv[1], lazy=True)
    gs = font.getGlyphSet()
    out = []
    for name in font.getGlyphOrder():
        area, perimeter = AreaPen(gs), PerimeterPen(gs, tolerance=0.0005)
        gs[name].draw(area)
        gs[name].draw(perimeter)
        if perimeter.value == 0:
            out.append("A -")
        else:
            out.append("A %r %r" % (float(area.value), float(perimeter.value)))
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
