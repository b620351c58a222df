"""FontForge's correctDirection and fontTools' containment depths of the
contours of every STEP-th glyph of a font.

Usage: directions.py FONT STEP OUT
One line per glyph with contours, written to OUT:
  D GID N f1 .. fN d1 .. dN
f: FontForge's direction of each contour after correctDirection on the
glyph (references unlinked): 2 clockwise, 0 counter-clockwise (y up);
FontForge may list a glyph's contours in another order (unlinked
references), so its contours are matched to the font's by their bounds.
d: the contour's depth, 1 plus the number of the glyph's other contours
whose PointInsidePen winding (each alone) at the contour's first point is
not zero.  "D GID -" when FontForge's contours do not match fontTools'.
"""
import sys

import fontforge
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

from fonts import contours_of as all_contours


def contours_of(recording):
    """The recording's contours that draw something."""
    return [c for c in all_contours(recording) if any(op in ("lineTo", "curveTo", "qCurveTo") for op, _ in c)]


def first_point(contour):
    """The contour's first on-curve point (the implied one of a contour of
    quadratic controls only)."""
    op, args = contour[0]
    if op == "moveTo":
        return args[0]
    pts = [a for a in args if a is not None]
    return ((pts[0][0] + pts[1][0]) / 2, (pts[0][1] + pts[1][1]) / 2) if len(pts) > 1 else pts[0]


def winding(contour, pt):
    pen = PointInsidePen(None, pt)
    for op, args in contour:
        getattr(pen, op)(*args)
    return pen.getWinding()


def bounds(contour):
    pen = BoundsPen(None)
    for op, args in contour:
        getattr(pen, op)(*args)
    return pen.bounds


def match(cs, layer):
    """FontForge's directions in the order of the font's contours, or None
    when some contour has no FontForge contour with the same bounds."""
    theirs = [(list(c.boundingBox()), 2 if c.isClockwise() else 0) for c in layer]
    used = [False] * len(theirs)
    dirs = []
    for c in cs:
        b = bounds(c)
        best, best_d = -1, 2.0
        for k, (tb, _) in enumerate(theirs):
            if used[k] or b is None:
                continue
            d = max(abs(x - y) for x, y in zip(b, tb))
            if d < best_d:
                best, best_d = k, d
        if best < 0:
            return None
        used[best] = True
        dirs.append(theirs[best][1])
    return dirs


def main():
    path, step, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    font = TTFont(path, lazy=True)
    order = font.getGlyphOrder()
    gs = font.getGlyphSet()
    ff = fontforge.open(path)
    by_gid = {}
    for g in ff.glyphs():
        by_gid[g.originalgid] = g
    out = open(out_path, "w")
    for gid in range(0, len(order), step):
        rec = DecomposingRecordingPen(gs)
        gs[order[gid]].draw(rec)
        cs = contours_of(rec)
        if not cs:
            continue
        g = by_gid.get(gid)
        dirs = None
        if g is not None:
            if g.references:
                g.unlinkRef()
            layer = g.foreground.dup()
            layer.correctDirection()
            if len(layer) == len(cs):
                dirs = match(cs, layer)
        if dirs is None:
            out.write("D %d -\n" % gid)
            continue
        depths = []
        for j, c in enumerate(cs):
            pt = first_point(c)
            d = 1
            for k, o in enumerate(cs):
                if k != j and winding(o, pt) != 0:
                    d += 1
            depths.append(d)
        out.write("D %d %d %s %s\n" % (gid, len(cs), " ".join(map(str, dirs)), " ".join(map(str, depths))))


main()
