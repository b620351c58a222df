# What fontTools reads from a font, for the import tests:
#   glyphs <count>
#   g <index> <name> <advance>          every glyph ("cid%d" for CID glyphs)
#   class <index> <value>               GDEF glyph classes other than 0
#   caret <index> <value> <point>       ligature carets (point -1: a coordinate)
#   anchor <index> x<p> <x> <y>         attachment points at their coordinates
#   feature <tag>                       FeatureList tags with lookups, first use
#   vorigin <index> <y>                 tsb + yMax, every 61st glyph (CFF + vmtx)
# Usage: import_oracle.py <font> <face>
import re
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import BoundsPen

font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
order = font.getGlyphOrder()
hmtx = font["hmtx"].metrics
out = ["glyphs %d" % len(order)]
for i, name in enumerate(order):
    shown = name
    m = re.fullmatch(r"cid(\d+)", name)
    if m and "CFF " in font:
        shown = "cid%d" % int(m.group(1))
    out.append("g %d %s %d" % (i, shown, hmtx[name][0]))
index = {n: i for i, n in enumerate(order)}

glyf = font["glyf"] if "glyf" in font else None


def points(name):
    if glyf is None:
        return None
    coords, _, _ = glyf[name].getCoordinates(glyf)
    return list(coords)


def point(name, p):
    pts = points(name)
    if pts is None:
        return (0, 0)
    if p < len(pts):
        return (int(pts[p][0]), int(pts[p][1]))
    if p == len(pts) + 1:
        return (hmtx[name][0], 0)
    return (0, 0)


if "GDEF" in font:
    gdef = font["GDEF"].table
    if gdef.GlyphClassDef:
        for name, value in sorted(gdef.GlyphClassDef.classDefs.items(), key=lambda kv: index.get(kv[0], 0)):
            if value and name in index:
                out.append("class %d %d" % (index[name], value))
    if gdef.AttachList:
        al = gdef.AttachList
        for name, ap in zip(al.Coverage.glyphs, al.AttachPoint):
            for p in ap.PointIndex:
                x, y = point(name, p)
                out.append("anchor %d x%d %d %d" % (index[name], p, x, y))
    if gdef.LigCaretList:
        lc = gdef.LigCaretList
        for name, lig in zip(lc.Coverage.glyphs, lc.LigGlyph):
            for c in lig.CaretValue:
                if c.Format == 2:
                    x, _ = point(name, c.CaretValuePoint)
                    pts = points(name)
                    if pts is None or c.CaretValuePoint >= len(pts):
                        x = 0
                    out.append("caret %d %d %d" % (index[name], x, c.CaretValuePoint))
                else:
                    out.append("caret %d %d -1" % (index[name], c.Coordinate))

seen = []
for tag in ("GPOS", "GSUB"):
    if tag in font and font[tag].table.FeatureList:
        for rec in font[tag].table.FeatureList.FeatureRecord:
            if rec.Feature.LookupCount > 0 and rec.FeatureTag not in seen:
                seen.append(rec.FeatureTag)
for tag in seen:
    out.append("feature %s" % tag)

if "CFF " in font and "vmtx" in font:
    gs = font.getGlyphSet()
    vmtx = font["vmtx"].metrics
    for i in range(0, len(order), 61):
        name = order[i]
        pen = BoundsPen(gs)
        gs[name].draw(pen)
        if pen.bounds is None:
            continue
        adv, tsb = vmtx[name]
        out.append("vorigin %d %d" % (i, 0 if adv == 0 else tsb + pen.bounds[3]))
print("\n".join(out))
