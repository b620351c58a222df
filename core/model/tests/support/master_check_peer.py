"""Writes the outline compatibility of the glyphs two masters share, as
fontTools draws them, for the master check tests.

Arguments: FONT_A FONT_B OUTPUT.  One line per glyph in both fonts, in the
first font's glyph order:
  g NAME CODE CONTOUR   CODE 0 compatible; 11506 other contour counts
                        (CONTOUR 0); 11508 contour CONTOUR (from 1) with
                        other anchor counts
Anchors are the on-curve points of a contour, a closing point that repeats
the start not counted (as the editor keeps contours).  All contours of
these fonts are cubic and without components, so kinds never differ.
"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def anchors(glyph_set, name):
    pen = RecordingPen()
    glyph_set[name].draw(pen)
    out = []
    start = last = None
    count = 0
    for op, args in pen.value:
        if op == "moveTo":
            start = last = args[0]
            count = 1
        elif op in ("lineTo", "curveTo", "qCurveTo"):
            last = args[-1]
            count += 1
        elif op in ("closePath", "endPath"):
            if last == start and count > 1:
                count -= 1
            out.append(count)
    return out


def main():
    a = TTFont(sys.argv[1]).getGlyphSet()
    b = TTFont(sys.argv[2]).getGlyphSet()
    lines = []
    for name in TTFont(sys.argv[1]).getGlyphOrder():
        if name not in b:
            continue
        ca, cb = anchors(a, name), anchors(b, name)
        if len(ca) != len(cb):
            lines.append("g %s 11506 0" % name)
            continue
        bad = [k for k in range(len(ca)) if ca[k] != cb[k]]
        lines.append("g %s %d %d" % (name, 11508 if bad else 0, bad[0] + 1 if bad else 0))
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
