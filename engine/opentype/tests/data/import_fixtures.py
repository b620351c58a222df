# Writes the import test's two small fonts with fontTools' FontBuilder:
#   import_tt.ttf   TrueType outlines, a composite, GDEF classes, attachment
#                   points and ligature carets of every format, a 'kern'
#                   table and GPOS kerning;
#   import_tt_nokern.ttf  the same without 'kern';
#   import_cff.otf  CFF outlines with 'vhea' and 'vmtx'.
# Usage: import_fixtures.py <folder>
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib.tables import otTables as ot
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString

out = sys.argv[1]
ORDER = [".notdef", "A", "B", "f_i", "acutecomb", "C"]
CMAP = {0x41: "A", 0x42: "B", 0x43: "C", 0xFB01: "f_i", 0x301: "acutecomb"}
ADV = {".notdef": 500, "A": 600, "B": 650, "f_i": 900, "acutecomb": 0, "C": 610}


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def tt_font():
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(ORDER)
    fb.setupCharacterMap(CMAP)
    glyphs = {}
    for name in ORDER:
        pen = TTGlyphPen(None)
        if name == "A":  # 10 points: two boxes and a triangle
            box(pen, 50, 0, 150, 700)
            box(pen, 450, 0, 550, 700)
            pen.moveTo((150, 300)); pen.lineTo((450, 300)); pen.closePath()
        elif name in ("f_i", "C"):
            box(pen, 40, 0, 860 if name == "f_i" else 560, 500)
        elif name == "acutecomb":
            box(pen, -200, 600, -100, 750)
        elif name == ".notdef":
            box(pen, 50, 0, 450, 700)
        if name == "B":
            pen = TTGlyphPen({"A": glyphs["A"]})
            pen.addComponent("A", (1, 0, 0, 1, 20, 10))
            glyphs[name] = pen.glyph()
        else:
            glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (ADV[n], glyphs[n].xMin if hasattr(glyphs[n], "xMin") else 0) for n in ORDER})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Import Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, """
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem latn TRK;
@left = [A B];
feature kern { pos @left C -40; pos C A -30; } kern;
feature liga { sub f_i by C; } liga;
""")
    gdef = ot.GDEF()
    gdef.Version = 0x00010000
    gdef.GlyphClassDef = ot.GlyphClassDef()
    gdef.GlyphClassDef.classDefs = {"A": 1, "B": 1, "f_i": 2, "acutecomb": 3}
    attach = ot.AttachList()
    attach.Coverage = ot.Coverage(); attach.Coverage.glyphs = ["A", "B"]
    pA = ot.AttachPoint(); pA.PointIndex = [3, 10, 11]; pA.PointCount = 3
    pB = ot.AttachPoint(); pB.PointIndex = [2]; pB.PointCount = 1
    attach.AttachPoint = [pA, pB]; attach.GlyphCount = 2
    gdef.AttachList = attach
    carets = ot.LigCaretList()
    carets.Coverage = ot.Coverage(); carets.Coverage.glyphs = ["f_i"]
    lig = ot.LigGlyph()
    c1 = ot.CaretValue(); c1.Format = 1; c1.Coordinate = 300
    c2 = ot.CaretValue(); c2.Format = 2; c2.CaretValuePoint = 2
    c3 = ot.CaretValue(); c3.Format = 2; c3.CaretValuePoint = 77
    c4 = ot.CaretValue(); c4.Format = 3; c4.Coordinate = 450; c4.DeviceTable = None
    lig.CaretValue = [c1, c2, c3, c4]; lig.CaretCount = 4
    carets.LigGlyph = [lig]; carets.LigGlyphCount = 1
    gdef.LigCaretList = carets
    gdef.MarkAttachClassDef = None
    t = newTable("GDEF"); t.table = gdef
    fb.font["GDEF"] = t
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version = 0
    sub.coverage = 1
    sub.format = 0
    sub.kernTable = {("A", "C"): -25}
    kern.kernTables = [sub]
    fb.font["kern"] = kern
    fb.save(out + "/import_tt.ttf")
    # The same font without its 'kern' table.
    del fb.font["kern"]
    fb.save(out + "/import_tt_nokern.ttf")


def cff_font():
    order = [".notdef", "A", "B", "C", "space"]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C", 0x20: "space"})
    charstrings = {}
    for n in order:
        pen = T2CharStringPen(500, None)
        if n != "space":
            top = {"A": 700, "B": 650, "C": 600}.get(n, 500)
            box(pen, 50, 0, 450, top)
        charstrings[n] = pen.getCharString()
    fb.setupCFF("ImportFixtureCFF", {"FullName": "Import Fixture CFF"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (500, 50) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Import Fixture CFF", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    # Two long metrics: C takes B's advance height with its own side bearing;
    # A has advance height 0.
    fb.setupVerticalMetrics({".notdef": (1000, 100), "A": (0, 100), "B": (900, 250), "C": (900, 120),
                             "space": (900, 0)})
    fb.setupVerticalHeader(ascent=500, descent=-500)
    fb.font["vhea"].numberOfVMetrics = 3
    fb.save(out + "/import_cff.otf")


tt_font()
cff_font()
print("ok")
