#!/usr/bin/python3
"""Writes font_boxes.txt: what the font computations test expects of the
zones, heights and font box of installed fonts, from fontTools.

For each font a line "font <file> <em>", then:
  box xMin yMin xMax yMax      union of BoundsPen over every glyph (floats)
  head xMin yMin xMax yMax     the 'head' box scaled to 1/1000 em, rounded
                               to nearest with halves downwards
  heights asc desc xh cap      the heights rule: the highest top of "b" "d"
                               "l" "k", the lowest bottom of "p" "q"
                               "afii10082", the highest top of "x" "y" "v"
                               "w" and of "H" "I" "K" "L" "B" "E" "F"
                               (BoundsPen, ceil for tops, floor for
                               bottoms; 0 when no such glyph has an outline)

Run from anywhere:  /usr/bin/python3 make_font_boxes.py
"""
import math
import os
import subprocess

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

FONTS = ["NimbusSans-Regular.otf", "DejaVuSans.ttf"]
HERE = os.path.dirname(os.path.abspath(__file__))


def find(name):
    out = subprocess.run(["find", "/usr/share/fonts", "-name", name], capture_output=True, text=True).stdout
    return out.split()[0]


def round_half_down(v):
    return math.ceil(v - 0.5)


def bounds(glyphs, name):
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    return pen.bounds


def rule(glyphs, names, bottom):
    value = 0
    for n in names:
        if n not in glyphs:
            continue
        b = bounds(glyphs, n)
        if b is None:
            continue
        value = min(value, math.floor(b[1])) if bottom else max(value, math.ceil(b[3]))
    return value


def num(v):
    return str(int(v)) if v == int(v) else "%.6f" % v


def main():
    lines = ["# fontTools' view of the fonts the font computations test measures"]
    for file in FONTS:
        font = TTFont(find(file))
        glyphs = font.getGlyphSet()
        em = font["head"].unitsPerEm
        box = None
        for name in font.getGlyphOrder():
            b = bounds(glyphs, name)
            if b is None:
                continue
            box = b if box is None else (min(box[0], b[0]), min(box[1], b[1]), max(box[2], b[2]), max(box[3], b[3]))
        head = font["head"]
        k = 1000.0 / em
        lines.append("font %s %d" % (file, em))
        lines.append("box " + " ".join(num(v) for v in box))
        lines.append("head %d %d %d %d" % tuple(round_half_down(v * k) for v in
                                                (head.xMin, head.yMin, head.xMax, head.yMax)))
        lines.append("heights %d %d %d %d" % (rule(glyphs, ["b", "d", "l", "k"], False),
                                              rule(glyphs, ["p", "q", "afii10082"], True),
                                              rule(glyphs, ["x", "y", "v", "w"], False),
                                              rule(glyphs, ["H", "I", "K", "L", "B", "E", "F"], False)))
    with open(os.path.join(HERE, "font_boxes.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
