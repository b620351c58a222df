# What fontTools says of a font the editor opens through the engine, one
# line each:
#   em <units per em>
#   created <head.created, seconds since 1904>          (sfnt fonts)
#   glyph <name> <advance> <lowest Unicode value or -1>  (in glyph order)
#   code <code> <name>                                   (a Type 1 font's encoding)
#   kern <pairs of the 'kern' table, or of the .afm beside a Type 1 font>
#   gposkern <1 when the font's GPOS has a 'kern' feature>
import sys
path = sys.argv[1]
if path.endswith(".t1"):
    from fontTools.t1Lib import T1Font
    from fontTools.pens.basePen import NullPen
    from fontTools.agl import toUnicode
    from fontTools import afmLib
    t1 = T1Font(path)
    t1.parse()
    font = t1.font
    cs = font["CharStrings"]
    print("em", 1000)
    for name in cs.keys():
        c = cs[name]
        c.draw(NullPen())
        u = toUnicode(name)
        print("glyph", name, int(c.width), ord(u) if len(u) == 1 else -1)
    enc = font["Encoding"]
    for code, name in enumerate(enc):
        if name != ".notdef":
            print("code", code, name)
    afm = afmLib.AFM(path[:-3] + ".afm")
    print("kern", len(afm._kerning))
else:
    from fontTools.ttLib import TTFont
    f = TTFont(path)
    print("em", f["head"].unitsPerEm)
    print("created", f["head"].created)
    cmap = f.getBestCmap()
    rev = {}
    for u, g in cmap.items():
        rev.setdefault(g, []).append(u)
    hmtx = f["hmtx"]
    for g in f.getGlyphOrder():
        us = sorted(rev.get(g, []))
        print("glyph", g, hmtx[g][0], us[0] if us else -1)
    n = 0
    if "kern" in f:
        for t in f["kern"].kernTables:
            n += len(t.kernTable)
    print("kern", n)
    gpos = "GPOS" in f and f["GPOS"].table.FeatureList is not None and any(
        r.FeatureTag == "kern" for r in f["GPOS"].table.FeatureList.FeatureRecord)
    print("gposkern", 1 if gpos else 0)
