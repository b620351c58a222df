#!/usr/bin/python3
"""Writes nimbus_sans_bounds.txt: for every glyph of NimbusSans-Regular.otf
(by glyph index) the exact bounds of its outline as fontTools' BoundsPen
computes them (the curve itself, as floats) and its control box from
ControlBoundsPen (every point, on- and off-curve).  The curve mathematics
test checks the engine's exact bounds and control boxes against them.

One line per glyph: "gid xMin yMin xMax yMax cxMin cyMin cxMax cyMax", or
"gid -" for a glyph without an outline.

Run from anywhere:  /usr/bin/python3 make_nimbus_bounds.py
"""
import os

from fontTools.pens.boundsPen import BoundsPen, ControlBoundsPen
from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
HERE = os.path.dirname(os.path.abspath(__file__))


def num(v):
    return str(int(v)) if v == int(v) else "%.6f" % v


def main():
    font = TTFont(FONT)
    glyphs = font.getGlyphSet()
    lines = ["# exact (BoundsPen) and control (ControlBoundsPen) bounds of " + os.path.basename(FONT)]
    for gid, name in enumerate(font.getGlyphOrder()):
        exact = BoundsPen(glyphs)
        control = ControlBoundsPen(glyphs)
        glyphs[name].draw(exact)
        glyphs[name].draw(control)
        if exact.bounds is None:
            lines.append("%d -" % gid)
            continue
        lines.append("%d %s %s" % (gid, " ".join(num(v) for v in exact.bounds),
                                   " ".join(num(v) for v in control.bounds)))
    with open(os.path.join(HERE, "nimbus_sans_bounds.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
