"""Writes what the model tests build a document from: one character per
glyph of a font (member MEMBER of a collection), at most LIMIT glyphs.

A glyph's character number is its lowest cmap code point in the Basic
Multilingual Plane; glyphs without one take the lowest free numbers below
65,536 in glyph order.  Its Unicode value is its lowest code point of all.

Lines (fields separated by one space; texts in hexadecimal UTF-8, "-" for
an empty text):
  em UNITS
  metrics ASCENT DESCENT LINEGAP        from 'hhea' (descent as stored)
  name FAMILY STYLE POSTSCRIPT
  glyph NUMBER NAME ADVANCE UNICODE     UNICODE -1 when the glyph has none

With the argument "outlines" (or "outlines-bare", without the measures)
before the output file, each glyph line is followed by its outline (font units, numbers as Python writes them):
  o m X Y | o l X Y | o c X1 Y1 X2 Y2 X3 Y3 | o q X1 Y1 X2 Y2 | o z | o e
  o k NUMBER XX XY YX YY DX DY           a component by character number
and by what fontTools measures of it (the oracle of the path tests):
  b XMIN YMIN XMAX YMAX                  BoundsPen of the decomposed glyph
                                         ("b -" when it draws nothing)
  a AREA DEPTH                           per own contour: AreaPen's area
                                         (negative: clockwise) and its depth
                                         by PointInsidePen (1 outermost)
  f BITS                                 FontForge's peer verdict: per own
                                         contour 1 when it runs clockwise
                                         after correctDirection() (glyphs
                                         without references, fonts that are
                                         not collections)
"""
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.basePen import BasePen
from fontTools.pens.boundsPen import BoundsPen, ControlBoundsPen
from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def text(value):
    return value.encode("utf-8").hex() if value else "-"


class OutlinePen(BasePen):
    """Segments as the loader reads them; quadratic runs split into single
    quadratics; components kept as references."""

    def __init__(self, glyph_set, numbers, out):
        super().__init__(glyph_set)
        self.numbers = numbers
        self.out = out

    def _moveTo(self, p):
        self.out.append("o m %r %r" % tuple(p))

    def _lineTo(self, p):
        self.out.append("o l %r %r" % tuple(p))

    def _curveToOne(self, p1, p2, p3):
        self.out.append("o c %r %r %r %r %r %r" % (tuple(p1) + tuple(p2) + tuple(p3)))

    def _qCurveToOne(self, p1, p2):
        self.out.append("o q %r %r %r %r" % (tuple(p1) + tuple(p2)))

    def _closePath(self):
        self.out.append("o z")

    def _endPath(self):
        self.out.append("o e")

    def addComponent(self, name, t):
        self.out.append("o k %d %r %r %r %r %r %r" % ((self.numbers.get(name, -1),) + tuple(t)))


def contours_of(recording):
    contours, current = [], []
    for op, args in recording.value:
        if op == "addComponent":
            continue
        current.append((op, args))
        if op in ("closePath", "endPath"):
            contours.append(current)
            current = []
    return contours


def replay(contour, pen):
    for op, args in contour:
        getattr(pen, op)(*args)


def on_curve_points(contour):
    """The contour's on-curve points, at most 16 spread along it, nudged off
    the horizontal lines through other contours' points (where the ray test
    of PointInsidePen is ambiguous)."""
    points = [(args[-1][0] + 0.0013, args[-1][1] + 0.0017) for op, args in contour if args and args[-1] is not None]
    step = max(1, len(points) // 16)
    return points[::step]


def measure(glyph_set, recording, lines):
    """RECORDING is the glyph as drawn (components kept as references); the
    bounds pen decomposes them through GLYPH_SET."""
    bounds = BoundsPen(glyph_set)
    recording.replay(bounds)
    if bounds.bounds is None:
        lines.append("b -")
    else:
        lines.append("b %r %r %r %r" % bounds.bounds)
    contours = contours_of(recording)
    # A point outside a contour's control box lies outside the contour: the
    # pen is asked only about points inside the box.
    boxes = []
    for c in contours:
        box = ControlBoundsPen(None)
        replay(c, box)
        boxes.append(box.bounds)
    for i, c in enumerate(contours):
        area = AreaPen()
        replay(c, area)
        # One more than the contours that hold most of its on-curve points.
        depth = 1
        points = on_curve_points(c)
        for j, other in enumerate(contours):
            if j == i or other[-1][0] != "closePath" or not points or boxes[j] is None:
                continue
            x0, y0, x1, y1 = boxes[j]
            held = 0
            for p in points:
                if not (x0 <= p[0] <= x1 and y0 <= p[1] <= y1):
                    continue
                inside = PointInsidePen(None, p, evenOdd=False)
                replay(other, inside)
                held += 1 if inside.getResult() else 0
            if 2 * held > len(points):
                depth += 1
        lines.append("a %r %d" % (area.value, depth))


def fontforge_directions(path):
    """A function answering FontForge's corrected directions of a glyph, or
    None when FontForge is not there or the font is a collection."""
    if path.lower().endswith((".ttc", ".otc")):
        return None
    try:
        import fontforge
    except ImportError:
        return None
    font = fontforge.open(path)

    def directions(name):
        if name not in font:
            return None
        glyph = font[name]
        if glyph.references:
            return None
        layer = glyph.foreground
        layer.correctDirection()
        return "".join("1" if c.isClockwise() else "0" for c in layer)

    return directions


def main(path, member, limit, out, outlines=False):
    font = TTFont(path, fontNumber=member, lazy=True)
    order = font.getGlyphOrder()[:limit]
    wanted = set(order)
    lowest = {}
    for code, glyph in (font.getBestCmap() or {}).items():
        if glyph in wanted and (glyph not in lowest or code < lowest[glyph]):
            lowest[glyph] = code
    numbers = {g: c for g, c in lowest.items() if c <= 0xFFFF}
    taken = set(numbers.values())
    free = (n for n in range(0x10000) if n not in taken)
    for glyph in order:
        if glyph not in numbers:
            numbers[glyph] = next(free)
    names = font["name"]
    family = names.getDebugName(1) or ""
    style = names.getDebugName(2) or ""
    postscript = names.getDebugName(6) or ""
    hhea = font["hhea"]
    out.write("em %d\n" % font["head"].unitsPerEm)
    out.write("metrics %d %d %d\n" % (hhea.ascent, hhea.descent, hhea.lineGap))
    out.write("name %s %s %s\n" % (text(family), text(style), text(postscript)))
    metrics = font["hmtx"].metrics
    glyph_set = font.getGlyphSet() if outlines else None
    peer = fontforge_directions(path) if outlines == "measured" else None
    for glyph in order:
        out.write("glyph %d %s %d %d\n" % (numbers[glyph], glyph, metrics[glyph][0], lowest.get(glyph, -1)))
        if outlines:
            lines = []
            # Each pen takes the one recorded drawing: interpreting a CFF
            # charstring again per pen was most of the script's time.
            recording = RecordingPen()
            glyph_set[glyph].draw(recording)
            recording.replay(OutlinePen(glyph_set, numbers, lines))
            if outlines == "measured":
                measure(glyph_set, recording, lines)
            verdict = peer(glyph) if peer else None
            if verdict:
                lines.append("f " + verdict)
            out.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    with open(sys.argv[-1], "w") as f:
        options = sys.argv[4:-1]
        outlines = "measured" if "outlines" in options else ("bare" if "outlines-bare" in options else False)
        main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), f, outlines=outlines)
