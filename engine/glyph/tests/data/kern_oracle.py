#!/usr/bin/python3
"""Prints a font's glyph names, Unicode values and kerning with fontTools,
for the glyph model's kerning tests:
  G <glyph index> <name> <Unicode values in hex, from every cmap subtable>
  P <left> <right> <value>   GPOS pair kerning (x advance of the first glyph),
                             class pairs expanded; the first subtable wins
  K <left> <right> <value>   pairs of the 'kern' table
Run: kern_oracle.py <font file>"""
import sys
from fontTools.ttLib import TTFont

import gpos_walk

font = TTFont(sys.argv[1])
order = font.getGlyphOrder()
gid = {name: i for i, name in enumerate(order)}
codes = {name: set() for name in order}
for table in font["cmap"].tables:
    for code, name in table.cmap.items():
        codes[name].add(code)
for i, name in enumerate(order):
    print("G", i, name, *("%X" % c for c in sorted(codes[name])))

pairs = {}
def add(l, r, v):
    if v and (l, r) not in pairs:
        pairs[(l, r)] = v

for sub in gpos_walk.subtables(font, 2):
    first = sub.Coverage.glyphs
    if sub.Format == 1:
        for g, ps in zip(first, sub.PairSet):
            for rec in ps.PairValueRecord:
                v1 = rec.Value1
                add(g, rec.SecondGlyph, getattr(v1, "XAdvance", 0) if v1 else 0)
    else:
        by_class2 = {}
        for g, c in sub.ClassDef2.classDefs.items():
            by_class2.setdefault(c, []).append(g)
        for g in first:
            c1 = sub.ClassDef1.classDefs.get(g, 0)
            for c2, rec in enumerate(sub.Class1Record[c1].Class2Record):
                v = getattr(rec.Value1, "XAdvance", 0) if rec.Value1 else 0
                for r in by_class2.get(c2, []) if c2 else []:
                    add(g, r, v)
for (l, r), v in pairs.items():
    print("P", gid[l], gid[r], v)
if "kern" in font:
    for sub in font["kern"].kernTables:
        for (l, r), v in getattr(sub, "kernTable", {}).items():
            if v:
                print("K", gid[l], gid[r], v)
