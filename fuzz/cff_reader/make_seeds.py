#!/usr/bin/python3
"""Makes the seeds of the cff_reader, cff_charstring and fvar fuzz targets.

cff_reader: the 'CFF ' tables of NimbusSans-Regular (fonts-urw-base35),
lmroman10-regular (fonts-lmodern) and member 0 of NotoSansCJK-Regular.ttc
(fonts-noto-cjk, CID-keyed) subset by fontTools to a few glyphs, subroutines
kept.
cff_charstring: a few desubroutinised charstrings of NimbusSans-Regular, and
a two-master program with blend.
fvar: 'fvar' tables made by fontTools' FontBuilder (two axes with an
instance, five axes).
"""
import io
import os

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.dirname(HERE)

FONTS = [
    ("urw", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, "ABgaeacute"),
    ("lmodern", "/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf", 0, "Afiq"),
    ("cjk", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, "永字"),
]


def write(folder, name, data):
    with open(os.path.join(FUZZ, folder, "seeds", name), "wb") as f:
        f.write(data)


for label, path, member, text in FONTS:
    font = TTFont(path, fontNumber=member)
    options = subset.Options()
    options.desubroutinize = False
    options.notdef_outline = True
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    small = TTFont(io.BytesIO(buf.getvalue()))
    write("cff_reader", label + ".cff", small.reader["CFF "])

font = TTFont(FONTS[0][1])
cff = font["CFF "].cff
import fontTools.subset.cff  # noqa: F401,E402
cff.desubroutinize()
top = cff[cff.fontNames[0]]
for name in ("A", "g", "aacute", "ampersand"):
    cs = top.CharStrings[name]
    cs.compile()
    write("cff_charstring", name, cs.bytecode)
write("cff_charstring", "blend", bytes([139 + 10, 139 + 5, 139 + 1, 16, 139, 21, 14]))

for label, axes in (("two", [("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 200, "Width")]),
                    ("five", [("ax%d" % i, 0, 0, 1000, "Axis %d" % i) for i in range(5)])):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder([".notdef"])
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupFvar(axes, [dict(location={a[0]: a[2] for a in axes}, stylename="Regular")])
    write("fvar", label + ".fvar", fb.font["fvar"].compile(fb.font))
