"""Writes what the glyph form tests compare with: every glyph of a TrueType
font as fontTools reads it from 'glyf' and 'hmtx', in glyph order.

Arguments: FONT OUTPUT.  Lines (fields separated by one space):
  count NUMGLYPHS UNITSPEREM
  g INDEX ADVANCE LSB CONTOURS MINX       CONTOURS -1 for a composite; MINX
                                           the header's xMin ("-" for none)
  e END ...                                end points of a simple glyph
  p ONCURVE X Y ONCURVE X Y ...            its points (ONCURVE 0 or 1)
  k GLYPH FLAGS DX DY A B C D              per component: the glyph index,
                                           flags, offsets (point numbers when
                                           flag 2 is clear) and the 2x2 in
                                           file order
  s m X Y | l X Y | q CX CY X Y | z ...    the segments RecordingPen receives
                                           for a simple glyph, each run of
                                           quadratics split at its implied
                                           on-curve points
"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def num(v):
    return repr(float(v)) if v != int(v) else str(int(v))


def segments(glyph, glyf):
    pen = RecordingPen()
    glyph.draw(pen, glyf)
    out = []
    for op, args in pen.value:
        if op == "moveTo":
            out.append("m %s %s" % tuple(map(num, args[0])))
        elif op == "lineTo":
            out.append("l %s %s" % tuple(map(num, args[0])))
        elif op == "qCurveTo":
            pts = list(args)
            if pts[-1] is None:
                # A contour of off-curve points only: starts at an implied point.
                pts = pts[:-1]
                start = ((pts[-1][0] + pts[0][0]) / 2, (pts[-1][1] + pts[0][1]) / 2)
                out.append("m %s %s" % tuple(map(num, start)))
                pts = pts + [start]
            controls, end = pts[:-1], pts[-1]
            for i, c in enumerate(controls):
                e = end if i == len(controls) - 1 else ((c[0] + controls[i + 1][0]) / 2, (c[1] + controls[i + 1][1]) / 2)
                out.append("q %s %s %s %s" % (num(c[0]), num(c[1]), num(e[0]), num(e[1])))
        elif op == "closePath" or op == "endPath":
            out.append("z")
    return out


def main():
    font = TTFont(sys.argv[1])
    out = open(sys.argv[2], "w")
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    order = font.getGlyphOrder()
    index = {name: i for i, name in enumerate(order)}
    out.write("count %d %d\n" % (len(order), font["head"].unitsPerEm))
    for i, name in enumerate(order):
        g = glyf[name]
        adv, lsb = hmtx[name]
        if g.isComposite():
            out.write("g %d %d %d -1 -\n" % (i, adv, lsb))
            for c in g.components:
                t = getattr(c, "transform", [[1, 0], [0, 1]])
                if hasattr(c, "firstPt") and c.firstPt is not None and not (c.flags & 2):
                    dx, dy = c.firstPt, c.secondPt
                else:
                    dx, dy = c.x, c.y
                out.write("k %d %d %d %d %s %s %s %s\n" % (index[c.glyphName], c.flags, dx, dy,
                                                          num(t[0][0]), num(t[0][1]), num(t[1][0]), num(t[1][1])))
            continue
        n = g.numberOfContours if hasattr(g, "numberOfContours") else 0
        if n <= 0:
            out.write("g %d %d %d 0 -\n" % (i, adv, lsb))
            continue
        coords, ends, flags = g.getCoordinates(glyf)
        # The header's xMin: the reader moves an outline by its side bearing
        # less this value, as a TrueType rasteriser places it.
        minx = g.xMin if len(coords) else None
        out.write("g %d %d %d %d %s\n" % (i, adv, lsb, n, "-" if minx is None else str(minx)))
        out.write("e %s\n" % " ".join(str(e) for e in ends))
        out.write("p %s\n" % " ".join("%d %d %d" % (f & 1, x, y) for (x, y), f in zip(coords, flags)))
        out.write("s %s\n" % " ".join(segments(g, glyf)))


if __name__ == "__main__":
    main()
