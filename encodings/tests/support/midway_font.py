"""Makes the midway font of two TrueType fonts as fontTools reads them: for
each glyph both fonts hold as a simple glyph with the same contours and the
same on-curve points per contour (implied points included), every contour
is taken as cubic segments (a line with its handles on its ends, a
quadratic raised to the cubic of the same curve), the two fonts' controls
are averaged, and the result is written as an OpenType-CFF font of twice
the first font's em (so that halves stay whole units; the thirds of raised
quadratics are kept as CFF reals), advances averaged too.
Arguments: the two fonts, a glyph limit, the font to write, the list to
write ("<name>" lines of the glyphs it holds), and optionally "same": only
glyphs whose contours hold the same sequence of on- and off-curve points
in both files (whatever point a reader starts a contour at, it pairs their
points alike) and come in the same order (each contour's centre nearest
the other file's contour of its number, whatever order a reader keeps)."""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.basePen import BasePen, decomposeQuadraticSegment
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont


class CubicRecorder(BasePen):
    """Contours as lists of (p0, c1, c2, p1) cubics."""

    def __init__(self, glyphSet):
        super().__init__(glyphSet)
        self.contours = []

    def _moveTo(self, p):
        self.contours.append([])
        self.start = p

    def _lineTo(self, p):
        p0 = self._getCurrentPoint()
        self.contours[-1].append((p0, p0, p, p))

    def _curveToOne(self, c1, c2, p):
        self.contours[-1].append((self._getCurrentPoint(), c1, c2, p))

    def _qCurveToOne(self, c, p):
        p0 = self._getCurrentPoint()
        c1 = (p0[0] + 2.0 / 3 * (c[0] - p0[0]), p0[1] + 2.0 / 3 * (c[1] - p0[1]))
        c2 = (p[0] + 2.0 / 3 * (c[0] - p[0]), p[1] + 2.0 / 3 * (c[1] - p[1]))
        self.contours[-1].append((p0, c1, c2, p))

    def _closePath(self):
        p0 = self._getCurrentPoint()
        if p0 != self.start:
            self.contours[-1].append((p0, p0, self.start, self.start))

    _endPath = _closePath


def cubics(font, name):
    glyf = font["glyf"]
    g = glyf[name]
    if g.isComposite() or g.numberOfContours <= 0:
        return None
    pen = CubicRecorder(font.getGlyphSet())
    font.getGlyphSet()[name].draw(pen)
    return pen.contours


def same_structure(a, b, name):
    x, y = a["glyf"][name], b["glyf"][name]
    if list(x.endPtsOfContours) != list(y.endPtsOfContours) or [f & 1 for f in x.flags] != [
            f & 1 for f in y.flags]:
        return False

    def centres(g):
        out, start = [], 0
        for end in g.endPtsOfContours:
            pts = g.coordinates[start:end + 1]
            out.append((sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts)))
            start = end + 1
        return out

    ca, cb = centres(x), centres(y)
    for i, (px, py) in enumerate(ca):
        nearest = min(range(len(cb)), key=lambda k: (cb[k][0] - px) ** 2 + (cb[k][1] - py) ** 2)
        if nearest != i:
            return False
    return True


def main(path_a, path_b, limit, out, names_out, only=""):
    a, b = TTFont(path_a), TTFont(path_b)
    order = a.getGlyphOrder()[: int(limit)]
    in_b = set(b.getGlyphOrder())
    glyphs = {".notdef": None}
    advances = {".notdef": (2 * a["hmtx"][".notdef"][0], 0)}
    kept = []
    for name in order:
        if name == ".notdef" or name not in in_b:
            continue
        ca, cb = cubics(a, name), cubics(b, name)
        if ca is None or cb is None or [len(c) for c in ca] != [len(c) for c in cb]:
            continue
        if only == "same" and not same_structure(a, b, name):
            continue
        mid = [[tuple((p[0] + q[0], p[1] + q[1]) for p, q in zip(sa, sb)) for sa, sb in zip(x, y)]
               for x, y in zip(ca, cb)]
        glyphs[name] = mid
        advances[name] = (a["hmtx"][name][0] + b["hmtx"][name][0], 0)
        kept.append(name)
    names = list(glyphs)
    charstrings = {}
    for name in names:
        pen = T2CharStringPen(advances[name][0], None, roundTolerance=0)
        for contour in glyphs[name] or []:
            pen.moveTo(contour[0][0])
            for _, c1, c2, p in contour:
                pen.curveTo(c1, c2, p)
            pen.closePath()
        charstrings[name] = pen.getCharString()
    fb = FontBuilder(2 * a["head"].unitsPerEm, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    fb.setupCFF("Midway", {"FullName": "Midway"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (round(advances[n][0]), 0) for n in names})
    fb.setupHorizontalHeader(ascent=2 * a["hhea"].ascent, descent=2 * a["hhea"].descent)
    fb.setupNameTable({"familyName": "Midway", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(out + ".part")
    os.replace(out + ".part", out)
    with open(names_out + ".part", "w") as f:
        f.write("\n".join(kept) + "\n")
    os.replace(names_out + ".part", names_out)


if __name__ == "__main__":
    main(*sys.argv[1:])
