#!/usr/bin/python3
"""Exports fontTools' perimeter of every glyph of a font, for the test of
the port's flattened paths.

Run once per font, with the Debian fontTools (not another interpreter):

    /usr/bin/python3 make_flat_lengths.py \
        /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf dejavu_sans_perimeters.txt
    /usr/bin/python3 make_flat_lengths.py \
        /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf nimbus_sans_perimeters.txt

Output: a comment line starting with "#", then one line per glyph with
points, in glyph order: the glyph index and the length of its outline in
font units from fontTools.pens.perimeterPen.PerimeterPen (closed contours
include their closing line).
"""

import sys

from fontTools.pens.perimeterPen import PerimeterPen
from fontTools.ttLib import TTFont


def main(source, target):
    font = TTFont(source, fontNumber=0)
    glyphs = font.getGlyphSet()
    with open(target, "w") as out:
        out.write("# fontTools PerimeterPen of every glyph of %s\n" % source.split("/")[-1])
        for gid, name in enumerate(font.getGlyphOrder()):
            pen = PerimeterPen(glyphs, tolerance=0.0001)
            glyphs[name].draw(pen)
            if pen.value > 0:
                out.write("%d %.4f\n" % (gid, pen.value))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
