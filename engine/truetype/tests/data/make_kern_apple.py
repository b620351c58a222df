#!/usr/bin/python3
"""Writes kern_apple.bin: a 'kern' table in the 32-bit (version 1.0) layout,
compiled by fontTools, with one horizontal format-0 subtable of three pairs
(glyph indices 3, 4, 5 named g3, g4, g5) and one vertical subtable."""
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0

font = TTFont()
font.setGlyphOrder(["g%d" % i for i in range(8)])
kern = newTable("kern")
kern.version = 1.0
kern.kernTables = []
for coverage, pairs in ((0x00, {("g5", "g3"): -40, ("g3", "g4"): 12, ("g3", "g3"): -7}),
                        (0x80, {("g4", "g4"): 99})):
    sub = KernTable_format_0(apple=True)
    sub.version, sub.coverage, sub.tupleIndex = 1, coverage, 0
    sub.kernTable = pairs
    kern.kernTables.append(sub)
with open(__file__.replace("make_kern_apple.py", "kern_apple.bin"), "wb") as f:
    f.write(kern.compile(font))
