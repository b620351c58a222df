"""Oracle for the font reader's tests: every glyph of each Type 1 font given,
through fontTools' t1Lib and RecordingPen, with its contours reversed.

Prints, per font, a line "font <TAB> path <TAB> glyph count", then one line
per glyph:
  name <TAB> code (highest index of the name in the font's encoding, -1 when
  unencoded) <TAB> width <TAB> outline
where the outline is "seac <bchar> <achar>" for an accented glyph, else the
contours in the normal form of the test (see font_read_fonts_test.cpp):
segments "L x y" and "C x1 y1 x2 y2 x y" (values to two decimals), lines of
no length dropped, each contour rotated to start at its smallest segment,
contours sorted and joined with "|".
"""
import sys

from fontTools import t1Lib
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.reverseContourPen import ReverseContourPen


def num(v):
    s = "%.2f" % (round(v * 100) / 100.0)
    return "0.00" if s == "-0.00" else s


def normal(value):
    contours = []
    current = None
    start = None
    last = None
    for op, args in value:
        if op == "moveTo":
            current = []
            start = last = args[0]
        elif op == "lineTo":
            p = args[0]
            if p != last:
                current.append("L %s %s" % (num(p[0]), num(p[1])))
            last = p
        elif op == "curveTo":
            pts = args
            current.append("C " + " ".join("%s %s" % (num(x), num(y)) for x, y in pts))
            last = pts[-1]
        elif op in ("closePath", "endPath"):
            if op == "closePath" and last != start:
                current.append("L %s %s" % (num(start[0]), num(start[1])))
            if current:
                k = current.index(min(current))
                contours.append(";".join(current[k:] + current[:k]))
            current = None
    return "|".join(sorted(contours))


def main():
    for path in sys.argv[1:]:
        font = t1Lib.T1Font(path)
        font.parse()
        charstrings = font["CharStrings"]
        encoding = font["Encoding"]
        codes = {}
        for i, name in enumerate(encoding):
            if name != ".notdef":
                codes[name] = i
        print("font\t%s\t%d" % (path, len(charstrings.keys())))
        for name in charstrings.keys():
            cs = charstrings[name]
            cs.decompile()
            if "seac" in cs.program:
                k = cs.program.index("seac")
                b, a = cs.program[k - 2], cs.program[k - 1]
                rec = RecordingPen()
                cs.draw(rec)
                outline = "seac %d %d" % (b, a)
            else:
                rec = RecordingPen()
                cs.draw(ReverseContourPen(rec))
                outline = normal(rec.value)
            width = getattr(cs, "width", 0)
            print("%s\t%d\t%s\t%s" % (name, codes.get(name, -1), num(width), outline))


if __name__ == "__main__":
    main()
