#!/usr/bin/python3
"""The PANOSE bytes a font gets from the engine's classification rule,
worked out here from fontTools' view of the font, beside the font's own
OS/2 PANOSE.  For each font argument:

  F <file>
  W <styleFlags> <weight name>    what the test gives the engine font: the
                                  OS/2 fsSelection bits 0, 5, 6 and the
                                  subfamily name (name ID 2, Windows English)
  R <ten bytes>                   the rule's bytes
  O <ten bytes>                   the font's OS/2 PANOSE

The rule: weight class from the name (the engine's 24-name table, whole
name, any case; -1 unknown); bold flag (0x20): 700 when 500 or less,
otherwise 400 unless within 400 .. 500; byte 0 = 2; byte 2 the PANOSE
weight of that class's table entry; byte 3 = 9 when every nonzero advance
width is the same (zero widths ignored), else by M's advance x 1000 // em
(and H's); byte 4 stays 0 (no stem snaps); byte 7 = 9 for italic (bit 0),
else 2; byte 9 from x height / cap height, the heights being the highest
top of "x" "y" "v" "w" and of "H" "I" "K" "L" "B" "E" "F" over the glyphs'
control boxes (TrueType glyph boxes).

Run: panose_rule.py <font> ..."""
import os
import sys

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont

WEIGHTS = [("Thin", 100), ("UltraLight", 200), ("ExtraLight", 200), ("Light", 300), ("Book", 400),
           ("Regular", 400), ("Plain", 400), ("Normal", 400), ("Roman", 400), ("Medium", 500),
           ("Demi", 600), ("DemiBold", 600), ("SemiBold", 600), ("Bold", 700), ("ExtraBold", 800),
           ("Heavy", 900), ("Heavyface", 900), ("Black", 900), ("Ultra", 900), ("UltraBlack", 900),
           ("Fat", 1000), ("ExtraBlack", 1000), ("Obese", 1000), ("All", 400)]
PANOSE_WEIGHT = [2, 3, 4, 4, 5, 5, 5, 5, 5, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 11, 11, 11, 0]


def weight_class(name):
    if name.lower().startswith(("all", "any")):
        return 0
    for n, c in WEIGHTS:
        if n.lower() == name.lower():
            return c
    return -1


def weight_index(c):
    for limit, index in ((150, 0), (250, 1), (350, 3), (450, 7), (550, 9), (650, 11), (750, 13), (850, 14)):
        if c < limit:
            return index
    return 15


def top(font, glyphs, names):
    value = 0
    for n in names:
        if n not in glyphs:
            continue
        pen = ControlBoundsPen(glyphs)
        glyphs[n].draw(pen)
        if pen.bounds is not None:
            value = max(value, pen.bounds[3])
    return value


def main():
    out = []
    for path in sys.argv[1:]:
        font = TTFont(path)
        glyphs = font.getGlyphSet()
        os2 = font["OS/2"]
        flags = os2.fsSelection & 0x61
        name = font["name"].getName(2, 3, 1, 0x409).toUnicode()
        p = [0] * 10
        p[0] = 2
        w = weight_class(name)
        if flags & 0x20:
            if w <= 500:
                w = 700
        elif not 400 <= w <= 500:
            w = 400
        p[2] = PANOSE_WEIGHT[weight_index(w)]
        em = font["head"].unitsPerEm
        hmtx = font["hmtx"]
        widths = {hmtx[g][0] for g in font.getGlyphOrder()} - {0}
        if len(widths) <= 1:
            p[3] = 9
        elif "M" in glyphs and "H" in glyphs:
            m = hmtx["M"][0] * 1000 // em
            h = hmtx["H"][0] * 1000 // em
            if 50 <= m <= 450:
                p[3] = 8
            elif m <= 800:
                p[3] = 6
            elif m <= 1000:
                p[3] = 4 if abs(m - h) / m < 0.1 else 3
            elif m <= 1200:
                p[3] = 5
            else:
                p[3] = 7
        p[7] = 9 if flags & 1 else 2
        xh = top(font, glyphs, ["x", "y", "v", "w"])
        cap = top(font, glyphs, ["H", "I", "K", "L", "B", "E", "F"])
        if xh and cap:
            q = xh / cap
            p[9] = 2 if q <= 0.5 else (4 if q >= 0.7 else 3)
        out.append("F " + os.path.basename(path))
        out.append("W %d %s" % (flags, name))
        out.append("R " + " ".join(map(str, p)))
        panose = os2.panose
        out.append("O %d %d %d %d %d %d %d %d %d %d" % (
            panose.bFamilyType, panose.bSerifStyle, panose.bWeight, panose.bProportion, panose.bContrast,
            panose.bStrokeVariation, panose.bArmStyle, panose.bLetterForm, panose.bMidline, panose.bXHeight))
    print("\n".join(out))


if __name__ == "__main__":
    main()
