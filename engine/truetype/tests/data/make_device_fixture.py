#!/usr/bin/python3
"""Writes device_fixture.ttf: a four-glyph TrueType font compiled by fontTools
with LTSH, VDMX, hdmx, vhea and vmtx tables (and gasp, cvt, fpgm, prep), and
device_fixture.txt: the values fontTools reads back from it, one table a line,
in the form the table tests print them."""
import array
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import ttProgram

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = [".notdef", "A", "B", "C"]


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width, height))
    pen.lineTo((width, 0))
    pen.closePath()
    return pen.glyph()


def build(path):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(NAMES)
    fb.setupCharacterMap({65: "A", 66: "B", 67: "C"})
    fb.setupGlyf({".notdef": box(400, 700), "A": box(550, 700), "B": box(600, 650), "C": box(500, 720)})
    fb.setupHorizontalMetrics({".notdef": (500, 50), "A": (600, 50), "B": (650, 50), "C": (600, 50)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupVerticalHeader(ascent=500, descent=-500)
    fb.setupVerticalMetrics({".notdef": (1000, 300), "A": (1000, 300), "B": (900, 350), "C": (900, 280)})
    fb.font["vhea"].tableVersion = 0x00011000  # the version the vertical header is written with
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    font = fb.font
    ltsh = newTable("LTSH")
    ltsh.version = 0
    ltsh.yPels = {".notdef": 1, "A": 12, "B": 9, "C": 255}
    font["LTSH"] = ltsh
    hdmx = newTable("hdmx")
    hdmx.version = 0
    hdmx.hdmx = {ppem: {n: (w * ppem + 500) // 1000 for n, w in zip(NAMES, (500, 600, 650, 600))}
                 for ppem in (11, 12, 16)}
    font["hdmx"] = hdmx
    vdmx = newTable("VDMX")
    vdmx.version = 1
    vdmx.ratRanges = [
        {"bCharSet": 1, "xRatio": 0, "yStartRatio": 0, "yEndRatio": 0, "groupIndex": 0},
        {"bCharSet": 1, "xRatio": 2, "yStartRatio": 1, "yEndRatio": 1, "groupIndex": 1},
    ]
    vdmx.groups = [{8: (7, -2), 9: (8, -2), 10: (9, -3)}, {8: (6, -2), 12: (10, -3)}]
    vdmx.numRatios = len(vdmx.ratRanges)
    vdmx.numRecs = len(vdmx.groups)
    font["VDMX"] = vdmx
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {8: 2, 0xFFFF: 15}
    font["gasp"] = gasp
    cvt = newTable("cvt ")
    cvt.values = array.array("h", [-1, 300, 0, 1000])
    font["cvt "] = cvt
    for tag, code in (("fpgm", b"\xb0\x01\x2c"), ("prep", b"\xb8\x01\xff\x85")):
        table = newTable(tag)
        table.program = ttProgram.Program()
        table.program.fromBytecode(code)
        font[tag] = table
    font.save(path)


def describe(path, out):
    font = TTFont(path)
    order = font.getGlyphOrder()
    out.write("LTSH %s\n" % " ".join(str(font["LTSH"].yPels[n]) for n in order))
    for ppem, widths in sorted(font["hdmx"].hdmx.items()):
        out.write("hdmx %d %s\n" % (ppem, " ".join(str(widths[n]) for n in order)))
    v = font["VDMX"]
    for r in v.ratRanges:
        out.write("VDMX ratio %d %d %d %d %d\n" % (r["bCharSet"], r["xRatio"], r["yStartRatio"], r["yEndRatio"],
                                                   r["groupIndex"]))
    for i, g in enumerate(v.groups):
        out.write("VDMX group %d %s\n" % (i, " ".join("%d:%d:%d" % (k, g[k][0], g[k][1]) for k in sorted(g))))
    vhea = font["vhea"]
    out.write("vhea %d %d %d %d\n" % (vhea.advanceHeightMax, vhea.minTopSideBearing, vhea.yMaxExtent,
                                       vhea.numberOfVMetrics))
    out.write("vmtx %s\n" % " ".join("%d:%d" % font["vmtx"][n] for n in order))


if __name__ == "__main__":
    target = os.path.join(HERE, "device_fixture.ttf")
    build(target)
    with open(os.path.join(HERE, "device_fixture.txt"), "w") as out:
        describe(target, out)
