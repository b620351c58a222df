"""Lists the glyphs that cannot be blended between two TrueType fonts, as
fontTools reads them: for each glyph index below a limit whose name both
fonts hold among their first glyphs, the glyph is listed when one is a
composite and the other not, when the contour counts differ, when a
contour's count of on-curve points differs (implied points between two
off-curve points included: the points the editor's cubic contour has), or
when the composites' component counts differ.  A composite naming a glyph
past the limit is listed too: the blend cannot reach the character it
names.  Arguments: the two fonts, the limit, then the file to write ("incompatible <index> <name>" lines)."""
import os
import sys

from fontTools.ttLib import TTFont


def anchors(flags):
    """On-curve points of one closed quadratic contour, implied ones too."""
    n = len(flags)
    if n and not any(flags):
        return n  # all off-curve: a point implied between each pair
    return sum(1 for i in range(n) if flags[i] or not flags[i - 1])


def shape(glyf, name, loaded):
    g = glyf[name]
    if g.isComposite():
        if any(c.glyphName not in loaded for c in g.components):
            return ("unreachable", name)
        return ("composite", len(g.components))
    if g.numberOfContours <= 0:
        return ("simple", ())
    ends = list(g.endPtsOfContours)
    flags = [f & 1 for f in g.flags]
    contours, start = [], 0
    for end in ends:
        contours.append(anchors(flags[start:end + 1]))
        start = end + 1
    return ("simple", tuple(contours))


def main(path_a, path_b, limit, out):
    a, b = TTFont(path_a), TTFont(path_b)
    limit = int(limit)
    order_a, order_b = a.getGlyphOrder()[:limit], b.getGlyphOrder()[:limit]
    in_b = set(order_b)
    lines = []
    for index, name in enumerate(order_a):
        if name not in in_b:
            continue
        sa, sb = shape(a["glyf"], name, set(order_a)), shape(b["glyf"], name, in_b)
        if sa != sb or sa[0] == "unreachable":
            lines.append("incompatible %d %s" % (index, name))
    with open(out + ".part", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main(*sys.argv[1:])
