#!/usr/bin/python3
"""Exports every cubic segment of a CFF-flavoured OpenType font with
fontTools' own bounds of each segment, for the Bezier tests.

Run once, with the Debian fontTools (not another interpreter):

    /usr/bin/python3 make_cubic_fixture.py \
        /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf \
        nimbus_sans_cubics.txt

Output: comment lines starting with "#", then one line per distinct
segment: x0 y0 x1 y1 x2 y2 x3 y3 xmin ymin xmax ymax, the points in font
units and the bounds from fontTools.misc.bezierTools.calcCubicBounds.
Segments repeated by several glyphs (accented letters, shared shapes) are
written once, in glyph order.
"""

import sys

from fontTools.misc.bezierTools import calcCubicBounds
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def number(v):
    """Shortest text of a value, six decimals at most."""
    if v == int(v):
        return str(int(v))
    text = "%.6f" % v
    return text.rstrip("0").rstrip(".")


def segments(font):
    glyphs = font.getGlyphSet()
    for name in font.getGlyphOrder():
        pen = RecordingPen()
        glyphs[name].draw(pen)
        current = None
        start = None
        for op, args in pen.value:
            if op == "moveTo":
                current = start = args[0]
            elif op == "lineTo":
                current = args[0]
            elif op == "curveTo":
                # A CFF curve has exactly two controls and an end point.
                if len(args) != 3:
                    raise SystemExit("unexpected curve with %d points in %s" % (len(args), name))
                yield (current,) + tuple(args)
                current = args[-1]
            elif op == "qCurveTo":
                raise SystemExit("quadratic curve in %s: not a CFF font" % name)
            elif op in ("closePath", "endPath"):
                current = start


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_cubic_fixture.py FONT.otf OUTPUT.txt")
    font = TTFont(sys.argv[1])
    seen = set()
    lines = []
    total = 0
    for seg in segments(font):
        total += 1
        if seg in seen:
            continue
        seen.add(seg)
        (x0, y0), (x1, y1), (x2, y2), (x3, y3) = seg
        xmin, ymin, xmax, ymax = calcCubicBounds(*seg)
        values = [x0, y0, x1, y1, x2, y2, x3, y3, xmin, ymin, xmax, ymax]
        lines.append(" ".join(number(v) for v in values))
    with open(sys.argv[2], "w", encoding="ascii", newline="\n") as out:
        out.write("# Cubic segments of %s with fontTools calcCubicBounds\n" % sys.argv[1].split("/")[-1])
        out.write("# %d segments, %d distinct\n" % (total, len(lines)))
        out.write("# x0 y0 x1 y1 x2 y2 x3 y3 xmin ymin xmax ymax\n")
        for line in lines:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
