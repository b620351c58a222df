#!/usr/bin/python3
"""Prints a font's OpenType layout data per glyph with fontTools, as the
glyph model's anchor block holds it:
  N <glyph count>
  C <glyph index> <GDEF glyph class>
  A <glyph index> <name> <x> <y>   mark-to-base anchors: the mark classes of
                                   every subtable are numbered in turn (k);
                                   a base glyph gets "mark<k>", a mark glyph
                                   "_mark<k>"; the first anchor of a name wins
  L <glyph index> <x> <point>      ligature carets (point -1: none)
Run: anchor_oracle.py <font file>"""
import sys
from fontTools.ttLib import TTFont

import gpos_walk

font = TTFont(sys.argv[1])
order = font.getGlyphOrder()
gid = {name: i for i, name in enumerate(order)}
print("N", len(order))
gdef = font["GDEF"].table if "GDEF" in font else None
if gdef is not None and gdef.GlyphClassDef is not None:
    for name, cls in sorted(gdef.GlyphClassDef.classDefs.items(), key=lambda kv: gid[kv[0]]):
        print("C", gid[name], cls)

anchors = {}  # glyph index -> {name: (x, y)} in order of arrival
def add(glyph, name, anchor):
    if anchor is None:
        return
    anchors.setdefault(gid[glyph], {}).setdefault(name, (anchor.XCoordinate, anchor.YCoordinate))

k = 0
for sub in gpos_walk.subtables(font, 4):
    for glyph, rec in zip(sub.MarkCoverage.glyphs, sub.MarkArray.MarkRecord):
        add(glyph, "_mark%d" % (k + rec.Class), rec.MarkAnchor)
    for glyph, rec in zip(sub.BaseCoverage.glyphs, sub.BaseArray.BaseRecord):
        for c, anchor in enumerate(rec.BaseAnchor):
            add(glyph, "mark%d" % (k + c), anchor)
    k += sub.ClassCount
for g in sorted(anchors):
    for name, (x, y) in anchors[g].items():
        print("A", g, name, x, y)

if gdef is not None and gdef.LigCaretList is not None:
    carets = gdef.LigCaretList
    for glyph, lig in zip(carets.Coverage.glyphs, carets.LigGlyph):
        for c in lig.CaretValue:
            if c.Format == 2:
                print("L", gid[glyph], 0, c.CaretValuePoint)
            else:
                print("L", gid[glyph], c.Coordinate, -1)
