"""Writes which contours of two masters fontTools.varLib.interpolatable
finds compatible, for the master matching tests.

Arguments: FONT_A FONT_B OUTPUT.  Only glyphs present in both fonts,
without components in either and with the same number of contours, are
written:
  g NAME BITS      BITS: per contour, in drawing order, 1 when
                   interpolatable reports no node_count or
                   node_incompatibility problem for it, else 0
"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont
from fontTools.varLib.interpolatable import test


def contours(glyph_set, name):
    pen = RecordingPen()
    glyph_set[name].draw(pen)
    if any(op == "addComponent" for op, _ in pen.value):
        return None
    return sum(1 for op, _ in pen.value if op == "moveTo")


def main():
    a = TTFont(sys.argv[1]).getGlyphSet()
    b = TTFont(sys.argv[2]).getGlyphSet()
    names = []
    for name in a.keys():
        if name not in b:
            continue
        na, nb = contours(a, name), contours(b, name)
        if na is None or nb is None or na != nb or na == 0:
            continue
        names.append((name, na))
    problems = test([a, b], glyphs=[n for n, _ in names], names=["a", "b"])
    out = []
    for name, n in names:
        bad = set()
        for p in problems.get(name, []):
            if p["type"] in ("node_count", "node_incompatibility"):
                bad.add(p["path"])
        out.append("g %s %s" % (name, "".join("0" if i in bad else "1" for i in range(n))))
    with open(sys.argv[-1], "w") as f:
        f.write("\n".join(out) + "\n")


main()
