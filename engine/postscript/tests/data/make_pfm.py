#!/usr/bin/python3
"""Writes a PFM for a Type 1 font with FontForge (the peer) and prints the
encoding its codes follow, for the PFM reader tests.

Usage: make_pfm.py FONT.pfb FONT.afm OUT.pfm

Prints "E <code> <glyph name>" for every code 0 .. 255 that names a glyph:
Windows code page 1252 through the Adobe Glyph List for fonts written with
the ANSI character set, the font's own encoding for symbol fonts.
"""
import os
import shutil
import sys
import tempfile

import fontforge
from fontTools.agl import UV2AGL
from fontTools.t1Lib import T1Font

pfb, afm, out = sys.argv[1:4]
font = fontforge.open(pfb)
font.mergeFeature(afm)
work = tempfile.mkdtemp()
try:
    font.generate(os.path.join(work, "f.pfb"), flags=("pfm",))
    shutil.copyfile(os.path.join(work, "f.pfm"), out)
finally:
    shutil.rmtree(work)
data = open(out, "rb").read()
charset = data[85]
print("C %d" % charset)
if charset == 0:
    for code in range(256):
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        name = UV2AGL.get(ord(ch))
        if name:
            print("E %d %s" % (code, name))
else:
    t1 = T1Font(pfb)
    t1.parse()
    for code, name in enumerate(t1.font["Encoding"]):
        if name != ".notdef":
            print("E %d %s" % (code, name))
