# Class kerning of a font's GPOS PairPos format-2 subtables, as fontTools
# reads them: for each subtable apart, its left classes (ClassDef1 within the
# coverage, class 1 and up), its right classes (ClassDef2, class 1 and up),
# each member list in glyph-id order, the non-zero class pairs (XAdvance)
# and fontTools' own expansion of those pairs into glyph-id pairs.
#   S <subtable> / L <glyph ids> / R <glyph ids> / K <left> <right> <value>
#   / P <left glyph> <right glyph> <value>
import sys
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
order = {name: i for i, name in enumerate(font.getGlyphOrder())}
out = []
n = 0
for lookup in font["GPOS"].table.LookupList.Lookup:
    for sub in lookup.SubTable:
        if lookup.LookupType == 9:
            sub = sub.ExtSubTable
        if getattr(sub, "Format", 0) != 2 or not hasattr(sub, "Class1Record"):
            continue
        covered = set(sub.Coverage.glyphs)
        left = {}
        for g, c in sub.ClassDef1.classDefs.items():
            if c >= 1 and g in covered:
                left.setdefault(c, []).append(order[g])
        right = {}
        for g, c in sub.ClassDef2.classDefs.items():
            if c >= 1:
                right.setdefault(c, []).append(order[g])
        lkeys = sorted(left)
        rkeys = sorted(right)
        out.append("S %d" % n)
        for c in lkeys:
            out.append("L " + " ".join(map(str, sorted(left[c]))))
        for c in rkeys:
            out.append("R " + " ".join(map(str, sorted(right[c]))))
        for li, c1 in enumerate(lkeys):
            for ri, c2 in enumerate(rkeys):
                v = sub.Class1Record[c1].Class2Record[c2].Value1
                x = getattr(v, "XAdvance", 0) or 0 if v is not None else 0
                if x:
                    out.append("K %d %d %d" % (li, ri, x))
                    for a in left[c1]:
                        for b in right[c2]:
                            out.append("P %d %d %d" % (a, b, x))
        n += 1
print("\n".join(out))
