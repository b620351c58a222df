"""fontTools' and FontForge's answers about the glyphs of one font.

Usage: fonts.py REQUESTS [FONT]   (the "s" and "i" requests need no font)

Each request line gets one answer line, in order:
  glyphs            one "B ..." line per glyph: BoundsPen box, ControlBoundsPen
                    box, AreaPen area, contour count and each contour's area
                    ("B -" for a glyph without outline)
  w GID X Y         "W n": PointInsidePen's winding of the glyph at (X, Y)
  c GID J X Y       "C n": the winding of contour J of the glyph alone
  s T x0 y0 .. y3   "S" and the 16 coordinates of splitCubicAtT's two pieces
  i N1 xy.. N2 xy.. "I" and x y t1 t2 of each segmentSegmentIntersections
                    answer for the two segments (N points each: 2 or 4)
  f                 one "F GID n s1 .. sn" line per glyph: FontForge's
                    selfIntersects of each contour ("F GID -" when FontForge's
                    contours do not line up with the font's)
"""
import sys

from fontTools.misc.bezierTools import segmentSegmentIntersections, splitCubicAtT
from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen, ControlBoundsPen
from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont


def contours_of(recording):
    out, cur = [], []
    for op, args in recording.value:
        if op == "moveTo" and cur:
            out.append(cur)
            cur = []
        cur.append((op, args))
        if op in ("closePath", "endPath"):
            out.append(cur)
            cur = []
    if cur:
        out.append(cur)
    return out


def replay(ops, pen):
    for op, args in ops:
        getattr(pen, op)(*args)


def fmt(v):
    return repr(float(v))


def main():
    requests = sys.argv[1]
    font_path = sys.argv[2] if len(sys.argv) > 2 else None
    font = TTFont(font_path, lazy=True) if font_path else None
    order = font.getGlyphOrder() if font else []
    gs = font.getGlyphSet() if font else None
    cache = {}

    def contours(gid):
        if gid not in cache:
            rec = DecomposingRecordingPen(gs)
            gs[order[gid]].draw(rec)
            cache[gid] = contours_of(rec)
        return cache[gid]

    out = []
    with open(requests) as f:
        lines = f.read().split("\n")
    for line in lines:
        parts = line.split()
        if not parts:
            continue
        kind = parts[0]
        if kind == "glyphs":
            for gid, name in enumerate(order):
                cs = contours(gid)
                b, cb = BoundsPen(gs), ControlBoundsPen(gs)
                for c in cs:
                    replay(c, b)
                    replay(c, cb)
                if b.bounds is None:
                    out.append("B -")
                    continue
                areas = []
                for c in cs:
                    a = AreaPen()
                    replay(c, a)
                    areas.append(a.value)
                total = sum(areas)
                out.append("B " + " ".join(fmt(v) for v in list(b.bounds) + list(cb.bounds) + [total])
                           + " %d " % len(areas) + " ".join(fmt(a) for a in areas))
        elif kind == "w":
            gid, x, y = int(parts[1]), float(parts[2]), float(parts[3])
            p = PointInsidePen(gs, (x, y))
            for c in contours(gid):
                replay(c, p)
            out.append("W %d" % p.getWinding())
        elif kind == "c":
            gid, j, x, y = int(parts[1]), int(parts[2]), float(parts[3]), float(parts[4])
            p = PointInsidePen(gs, (x, y))
            replay(contours(gid)[j], p)
            out.append("C %d" % p.getWinding())
        elif kind == "s":
            t = float(parts[1])
            v = [float(x) for x in parts[2:10]]
            pieces = splitCubicAtT((v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7]), t)
            out.append("S " + " ".join(fmt(c) for piece in pieces for pt in piece for c in pt))
        elif kind == "i":
            n1 = int(parts[1])
            s1 = [(float(parts[2 + 2 * k]), float(parts[3 + 2 * k])) for k in range(n1)]
            rest = parts[2 + 2 * n1:]
            n2 = int(rest[0])
            s2 = [(float(rest[1 + 2 * k]), float(rest[2 + 2 * k])) for k in range(n2)]
            found = segmentSegmentIntersections(s1, s2)
            out.append("I " + " ".join("%s %s %s %s" % (fmt(h.pt[0]), fmt(h.pt[1]), fmt(h.t1), fmt(h.t2))
                                       for h in found))
        elif kind == "f":
            out.extend(fontforge_self_intersections(font_path, len(order), contours))
    sys.stdout.write("\n".join(out) + "\n")


def without_repeated_points(contour):
    """The contour without on-curve points that repeat the one before them.

    FontForge counts the zero-length piece between two equal points as a
    self-intersection; the engine drops such pieces when it builds a contour.
    """
    import fontforge

    points = list(contour)
    out = fontforge.contour()
    out.is_quadratic = contour.is_quadratic
    for i, p in enumerate(points):
        q = points[i - 1]
        if len(points) > 1 and p.on_curve and q.on_curve and p.x == q.x and p.y == q.y:
            continue
        out += p
    out.closed = contour.closed
    return out


def fontforge_self_intersections(path, count, contours):
    import fontforge

    ff = fontforge.open(path)
    answers = {}
    for g in ff.glyphs():
        gid = g.originalgid
        if gid < 0 or gid >= count:
            continue
        if g.references:
            g.unlinkRef()
        flags = []
        for c in g.foreground:
            layer = fontforge.layer()
            layer.is_quadratic = c.is_quadratic
            layer += without_repeated_points(c)
            flags.append(1 if layer.selfIntersects() else 0)
        answers[gid] = flags
    lines = []
    for gid in range(count):
        flags = answers.get(gid)
        if flags is None or len(flags) != len(contours(gid)):
            lines.append("F %d -" % gid)
        else:
            lines.append("F %d %d %s" % (gid, len(flags), " ".join(str(v) for v in flags)))
    return lines


if __name__ == "__main__":
    main()
