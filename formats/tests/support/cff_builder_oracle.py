# fontTools as the oracle of the CFF font builder tests.
#
#   compare <source font> <written font> [<outlines>]  decompiles every charstring of
#       the written font's 'CFF ' and compares it with the source glyph of
#       the same name: the advance width (hmtx of the source), and the
#       points of the RecordingPen (on- and off-curve, a closing line back
#       to the start ignored) matched both ways within 1 unit.  Lines:
#       "glyphs <n>", "mismatches <count> <first names>", "maxoperands <m>",
#       "renamed <count> <names>" (names the source does not have),
#       "fullname <text>", "familyname <text>", "bbox <4 numbers>" and the
#       source's "sourcebbox", "worst <distance>" (the farthest any point of
#       either outline lies from its nearest match, so drift along a long
#       contour shows), "longest <points> <name>" (the longest contour
#       compared).  With <outlines> (the document's outlines in user units,
#       one line per glyph after .notdef, "c" then "|" and the points of
#       each contour), glyph k of the written font is compared with line k
#       and the source box is that of those points, each truncated toward
#       zero as the builder converts them; the source font then gives the
#       widths (hmtx) only.
# The answer goes to the file named last (beside, then renamed).
import os
import sys

from fontTools.pens.basePen import BasePen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def points(cs):
    pen = RecordingPen()
    cs.draw(pen)
    out = []
    for op, args in pen.value:
        out.extend(args)
    return out


class CubicPointPen(BasePen):
    """The points of an outline with quadratic segments raised to cubics;
    contours lists each contour's points."""

    def __init__(self, glyphSet):
        BasePen.__init__(self, glyphSet)
        self.points = []
        self.contours = []

    def _moveTo(self, pt):
        self.contours.append([pt])
        self.points.append(pt)

    def _lineTo(self, pt):
        self.contours[-1].append(pt)
        self.points.append(pt)

    def _curveToOne(self, p1, p2, p3):
        self.contours[-1].extend([p1, p2, p3])
        self.points.extend([p1, p2, p3])

    def _qCurveToOne(self, q, p2):
        p0 = self._getCurrentPoint()
        c1 = (p0[0] + 2.0 / 3.0 * (q[0] - p0[0]), p0[1] + 2.0 / 3.0 * (q[1] - p0[1]))
        c2 = (p2[0] + 2.0 / 3.0 * (q[0] - p2[0]), p2[1] + 2.0 / 3.0 * (q[1] - p2[1]))
        self._curveToOne(c1, c2, p2)


def worst(a, b):
    """The greatest distance (per axis) from a point of a to its nearest in b."""
    most = 0.0
    for p in a:
        best = min(max(abs(p[0] - q[0]), abs(p[1] - q[1])) for q in b) if b else float("inf")
        most = max(most, best)
    return most


def near(a, b):
    bs = sorted(b)
    for p in a:
        if not any(abs(p[0] - q[0]) <= 1.0001 and abs(p[1] - q[1]) <= 1.0001 for q in bs):
            return False
    return True


def max_operands(cs):
    cs.decompile()
    most = count = 0
    for token in cs.program:
        if isinstance(token, (int, float)):
            count += 1
        else:
            most = max(most, count)
            count = 0
    return most


def read_outlines(path):
    glyphs = []
    with open(path) as f:
        for line in f:
            contours = []
            for part in line.split("|")[1:]:
                v = [float(t) for t in part.split()]
                contours.append(list(zip(v[0::2], v[1::2])))
            glyphs.append(contours)
    return glyphs


def compare(source, written, outlines=None):
    src = TTFont(source)
    document = read_outlines(outlines) if outlines else None
    glyphs = src.getGlyphSet()
    hmtx = src["hmtx"]
    ours = TTFont(written, lazy=True)["CFF "].cff
    top = ours.topDictIndex[0]
    names = top.charset
    bad = []
    renamed = []
    most = 0
    far = 0.0
    longest = (0, "")
    box = None
    for k, name in enumerate(names[1:]):
        cs = top.CharStrings[name]
        mine = points(cs)
        most = max(most, max_operands(cs))
        if name not in glyphs:
            renamed.append(name)
            continue
        if document is not None:
            contours = document[k]
        else:
            pen = CubicPointPen(glyphs)
            glyphs[name].draw(pen)
            contours = pen.contours
        theirs = [p for c in contours for p in c]
        for contour in contours:
            if len(contour) > longest[0]:
                longest = (len(contour), name)
        for x, y in theirs:
            x, y = int(x), int(y)
            box = [x, y, x, y] if box is None else [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
        far = max(far, worst(mine, theirs), worst(theirs, mine))
        if cs.width != hmtx[name][0] or not near(mine, theirs) or not near(theirs, mine):
            bad.append(name)
    if document is not None:
        source_box = box or [0, 0, 0, 0]
    else:
        source_box = src["CFF "].cff.topDictIndex[0].FontBBox
    lines = [
        "glyphs %d" % len(names),
        "mismatches %d %s" % (len(bad), " ".join(bad[:5])),
        "renamed %d %s" % (len(renamed), " ".join(renamed[:5])),
        "maxoperands %d" % most,
        "fullname %s" % getattr(top, "FullName", ""),
        "familyname %s" % getattr(top, "FamilyName", ""),
        "bbox %s" % " ".join(str(int(v)) for v in top.FontBBox),
        "sourcebbox %s" % " ".join(str(int(v)) for v in source_box),
        "worst %.3f" % far,
        "longest %d %s" % longest,
    ]
    return "\n".join(lines) + "\n"


def save(target, text):
    with open(target + ".part", "w") as f:
        f.write(text)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    command, arguments, target = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if command == "compare":
        save(target, compare(*arguments))
