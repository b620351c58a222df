#!/usr/bin/python3
"""Exports the advance widths of a text in a font, from the hmtx table as
ttx (python3 -m fontTools.ttx -t hmtx) dumps it, for the test of the font
objects' text widths.

Run once, with the Debian fontTools (not another interpreter):

    /usr/bin/python3 make_text_advances.py \
        /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf Hamburgefonts \
        liberation_sans_advances.txt

Output: a comment line starting with "#", then "unitsPerEm N", then one
line per character: the character, its glyph name and its advance in font
units, then "total N", the sum of the advances.
"""

import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from fontTools.ttLib import TTFont


def main(source, text, target):
    font = TTFont(source)
    cmap = font.getBestCmap()
    dump = subprocess.run([sys.executable, "-m", "fontTools.ttx", "-q", "-t", "hmtx", "-o", "-", source], check=True,
                          capture_output=True).stdout
    advances = {m.get("name"): int(m.get("width"))
                for m in ElementTree.fromstring(dump).iter("mtx")}
    total = 0
    with open(target, "w") as out:
        out.write("# hmtx advances (ttx -t hmtx) of %r in %s\n" % (text, source.split("/")[-1]))
        out.write("unitsPerEm %d\n" % font["head"].unitsPerEm)
        for ch in text:
            name = cmap[ord(ch)]
            out.write("%s %s %d\n" % (ch, name, advances[name]))
            total += advances[name]
        out.write("total %d\n" % total)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
