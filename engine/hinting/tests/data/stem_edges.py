# Measures the stems of some glyphs of a font from their outlines alone,
# with fontTools: the oracle the built-in stem hinter's stems are held to.
#
#   python3 stem_edges.py FONT GLYPH...
#
# prints one line a stem: "V glyph left right" for a vertical stem,
# "H glyph bottom top" for a horizontal one (font units).
#
# An edge is a straight vertical (horizontal) segment of at least 2% of the
# em, or an on-curve point where the outline runs vertically (horizontally)
# through it, a round extremum.  Two edges of one direction make a stem
# when their extents overlap, they lie at most a quarter of the em apart,
# no edge lies between them over that overlap, and the outline is filled
# midway between them.
import sys

from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont


def segments(value):
    """The outline as (kind, points) with every point given: 'line' (p0, p1),
    'curve' (p0, c1, c2, p1) and 'quad' (p0, c, p1)."""
    out = []
    start = current = None
    for op, args in value:
        if op == "moveTo":
            start = current = args[0]
        elif op == "lineTo":
            out.append(("line", (current, args[0])))
            current = args[0]
        elif op == "curveTo":
            out.append(("curve", (current,) + tuple(args)))
            current = args[-1]
        elif op == "qCurveTo":
            pts = list(args)
            if pts[-1] is None:  # a closed contour of off-curve points only
                pts = pts[:-1]
                first = ((pts[-1][0] + pts[0][0]) / 2, (pts[-1][1] + pts[0][1]) / 2)
                start = current = first
                pts.append(first)
            for k in range(len(pts) - 1):
                c = pts[k]
                end = pts[k + 1] if k == len(pts) - 2 else ((c[0] + pts[k + 1][0]) / 2, (c[1] + pts[k + 1][1]) / 2)
                out.append(("quad", (current, c, end)))
                current = end
        elif op in ("closePath", "endPath"):
            if current is not None and start is not None and current != start:
                out.append(("line", (current, start)))
            current = start
    return out


def edges(segs, axis, minimum, reach):
    """Edges across axis 0 (vertical edges, at an x) or 1 (horizontal, at a
    y): (position, low, high) along the other axis."""
    other = 1 - axis
    found = set()
    for kind, pts in segs:
        if kind == "line":
            a, b = pts
            if a[axis] == b[axis] and abs(b[other] - a[other]) >= minimum:
                found.add((a[axis], min(a[other], b[other]), max(a[other], b[other])))
            continue
        # A curve's end point is an extremum when its handle runs along
        # the other axis (the tangent there is parallel to the edge).
        for p, handle in ((pts[0], pts[1]), (pts[-1], pts[-2])):
            if handle != p and handle[axis] == p[axis]:
                found.add((p[axis], p[other] - reach, p[other] + reach))
    return sorted(found)


def stems(glyphset, name, axis, em):
    pen = DecomposingRecordingPen(glyphset)
    glyphset[name].draw(pen)
    segs = segments(pen.value)
    found = edges(segs, axis, 0.02 * em, 0.01 * em)
    result = set()
    for i, a in enumerate(found):
        best = None
        for b in found[i + 1:]:
            if b[0] <= a[0] or b[0] - a[0] > 0.25 * em:
                continue
            low, high = max(a[1], b[1]), min(a[2], b[2])
            if low > high:
                continue
            middle = (low + high) / 2
            if any(a[0] < c[0] < b[0] and c[1] <= middle <= c[2] for c in found):
                continue
            inside = PointInsidePen(glyphset, ((a[0] + b[0]) / 2, middle) if axis == 0 else (middle, (a[0] + b[0]) / 2))
            glyphset[name].draw(inside)
            if inside.getResult() and (best is None or b[0] < best[0]):
                best = b
        if best is not None:
            result.add((round(a[0]), round(best[0])))
    return sorted(result)


def main():
    font = TTFont(sys.argv[1])
    glyphset = font.getGlyphSet()
    em = font["head"].unitsPerEm
    for name in sys.argv[2:]:
        for axis, kind in ((0, "V"), (1, "H")):
            for low, high in stems(glyphset, name, axis, em):
                print(kind, name, low, high)


main()
