#!/usr/bin/python3
"""Exports fontTools' control-point bounds of every glyph of a font, for the
path bounds test.

Run once, with the Debian fontTools (not another interpreter):

    /usr/bin/python3 make_control_bounds.py \
        /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf \
        nimbus_sans_control_bounds.txt

Output: comment lines starting with "#", then one line per glyph in glyph
order: the glyph index and xmin ymin xmax ymax in font units from
fontTools.pens.boundsPen.ControlBoundsPen, or the index and "none" for a
glyph without points.
"""

import sys

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont


def number(v):
    """Shortest text of a value, six decimals at most."""
    if v == int(v):
        return str(int(v))
    text = "%.6f" % v
    return text.rstrip("0").rstrip(".")


def main(source, target):
    font = TTFont(source)
    glyphs = font.getGlyphSet()
    with open(target, "w") as out:
        out.write("# fontTools ControlBoundsPen of every glyph of %s\n" % source.split("/")[-1])
        for gid, name in enumerate(font.getGlyphOrder()):
            pen = ControlBoundsPen(glyphs)
            glyphs[name].draw(pen)
            if pen.bounds is None:
                out.write("%d none\n" % gid)
            else:
                out.write("%d %s\n" % (gid, " ".join(number(v) for v in pen.bounds)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
