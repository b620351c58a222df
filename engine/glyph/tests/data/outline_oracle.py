"""fontTools' reading of a font's outlines for the glyph measuring tests.

usage: outline_oracle.py composites FONT
  one line per composite whose components only move and scale:
  gid|nested components|flattened components|contours|moved
  components: "g,dx,dy,sx,sy" separated by spaces (flattened: every
  component resolved down to simple glyphs, as a TrueType reader does);
  contours: per contour "x,y,on ..." separated by ";" (fontTools' own
  decomposition, coordinates rounded); moved: 1 when a component glyph's
  left side bearing differs from its xMin (FreeType shifts such glyphs).
usage: outline_oracle.py bounds FONT SLANT
  one line per glyph: "gid exact(xmin ymin xmax ymax) control(...)" from
  BoundsPen and ControlBoundsPen, drawn through a TransformPen of
  (1, 0, SLANT, 1) when SLANT is not 0; "-" for an empty glyph.
"""
import sys

from fontTools.pens.boundsPen import BoundsPen, ControlBoundsPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont


def simple_transform(c):
    if not hasattr(c, "transform"):
        return (1.0, 1.0)
    (xx, xy), (yx, yy) = c.transform
    if xy != 0 or yx != 0:
        return None
    return (float(xx), float(yy))


def flatten(glyf, name, dx, dy, sx, sy, out):
    g = glyf[name]
    if not g.isComposite():
        out.append((glyf.getGlyphID(name), dx, dy, sx, sy))
        return True
    for c in g.components:
        t = simple_transform(c)
        if t is None:
            return False
        if not flatten(glyf, c.glyphName, dx + round(c.x * sx), dy + round(c.y * sy), sx * t[0], sy * t[1], out):
            return False
    return True


def composites(path):
    font = TTFont(path)
    glyf = font["glyf"]
    for gid, name in enumerate(font.getGlyphOrder()):
        g = glyf[name]
        if not g.isComposite():
            continue
        nested = []
        ok = True
        for c in g.components:
            t = simple_transform(c)
            if t is None:
                ok = False
                break
            nested.append((glyf.getGlyphID(c.glyphName), c.x, c.y, t[0], t[1]))
        flat = []
        if not ok or not flatten(glyf, name, 0, 0, 1.0, 1.0, flat):
            continue
        # FreeType moves a glyph whose left side bearing differs from its
        # xMin; composites built on such glyphs are marked.
        hmtx = font["hmtx"]
        moved = any(hmtx[font.getGlyphName(c[0])][1] != glyf[font.getGlyphName(c[0])].xMin for c in flat)
        coords, ends, flags = g.getCoordinates(glyf)
        contours = []
        start = 0
        for end in ends:
            pts = []
            for i in range(start, end + 1):
                x, y = coords[i]
                pts.append("%d,%d,%d" % (round(x), round(y), flags[i] & 1))
            contours.append(" ".join(pts))
            start = end + 1
        fmt = lambda cs: " ".join("%d,%d,%d,%r,%r" % c for c in cs)
        print("%d|%s|%s|%s|%d" % (gid, fmt(nested), fmt(flat), ";".join(contours), moved))


def bounds(path, slant):
    font = TTFont(path)
    gs = font.getGlyphSet()
    for gid, name in enumerate(font.getGlyphOrder()):
        row = [str(gid)]
        for cls in (BoundsPen, ControlBoundsPen):
            pen = cls(gs)
            target = TransformPen(pen, (1, 0, slant, 1, 0, 0)) if slant else pen
            gs[name].draw(target)
            row.append("-" if pen.bounds is None else "%r,%r,%r,%r" % tuple(pen.bounds))
        print(" ".join(row))


if __name__ == "__main__":
    if sys.argv[1] == "composites":
        composites(sys.argv[2])
    else:
        bounds(sys.argv[2], float(sys.argv[3]))
