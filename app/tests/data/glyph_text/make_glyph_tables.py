#!/usr/bin/python3
"""Writes the glyph names and character map of DejaVuSans.ttf as ttx dumps
them (ttx -t GlyphOrder -t post -t cmap), and the glyph of one CJK Extension B character
of NotoSansCJK-Regular.ttc (member 0), for the glyph-text tests.

Run: make_glyph_tables.py <DejaVuSans.ttf> <NotoSansCJK-Regular.ttc> <out dir>
Output: dejavu.txt with lines "g <id> <name>" and "u <hex> <id>", and
cjk.txt with one line "u <hex> <id>".
"""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from fontTools.ttLib import TTFont

dejavu, noto, out = sys.argv[1:4]
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([sys.executable, "-m", "fontTools.ttx", "-q", "-t", "GlyphOrder", "-t", "post", "-t", "cmap",
                    "-o", tmp + "/d.ttx", dejavu], check=True)
    root = ET.parse(tmp + "/d.ttx").getroot()
order = [g.get("name") for g in root.find("GlyphOrder").findall("GlyphID")]
ids = {name: i for i, name in enumerate(order)}
cmap = {}
for table in root.find("cmap"):
    if table.tag.startswith("cmap_format") and table.get("platformID") == "3":
        for m in table.findall("map"):
            cmap[int(m.get("code"), 16)] = ids[m.get("name")]
with open(out + "/dejavu.txt", "w") as f:
    for i, name in enumerate(order):
        f.write("g %d %s\n" % (i, name))
    for code in sorted(cmap):
        f.write("u %x %d\n" % (code, cmap[code]))

font = TTFont(noto, fontNumber=0, lazy=True)
best = font.getBestCmap()
order = font.getGlyphOrder()
code = min(c for c in best if 0x20000 <= c <= 0x2A6DF)
with open(out + "/cjk.txt", "w") as f:
    f.write("u %x %d\n" % (code, order.index(best[code])))
