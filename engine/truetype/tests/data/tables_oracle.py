#!/usr/bin/python3
"""fontTools as the oracle of the outline and metrics table tests.

  tables_oracle.py glyphs FONT INDEX
      one line per glyph: index, then "empty", "simple" with numberOfContours,
      end points, on-curve flags, coordinates and instructions in hex, or
      "composite" with each component's kind of arguments (x: offsets, p: point numbers) with its
      rounding and metrics flags, glyph index, arguments and
      2.14 matrix and the instructions; then a line "loca" with the offsets
  tables_oracle.py flat FONT INDEX
      one line per composite glyph: index, end points and the flattened
      coordinates (fontTools' decomposition, rounded)
  tables_oracle.py metrics FONT INDEX
      "h" lines (advance, side bearing per glyph), "v" lines for vmtx, and
      the fields of head, hhea, maxp, vhea, PCLT, gasp and cvt
  tables_oracle.py maxp FONT INDEX
      the maxp fields fontTools recomputes from the glyphs
"""
import struct
import sys

from fontTools.ttLib import TTFont


def f2dot14(v):
    return int(round(v * 16384))


def glyphs(path, index):
    font = TTFont(path, fontNumber=index)
    glyf = font["glyf"]
    for i, name in enumerate(font.getGlyphOrder()):
        g = glyf[name]
        if g.numberOfContours == 0:
            print(i, "empty")
        elif g.isComposite():
            parts = []
            for c in g.components:
                if hasattr(c, "firstPt"):
                    a, b, kind = c.firstPt, c.secondPt, "p"
                else:
                    a, b, kind = c.x, c.y, "x"
                m = getattr(c, "transform", [[1, 0], [0, 1]])
                parts.append("%s%d:%d:%d:%d:%d,%d,%d,%d" % (
                    kind, c.flags & 0x0204, font.getGlyphID(c.glyphName), a, b,
                    f2dot14(m[0][0]), f2dot14(m[0][1]), f2dot14(m[1][0]), f2dot14(m[1][1])))
            program = g.program.getBytecode().hex() if hasattr(g, "program") else ""
            print(i, "composite", " ".join(parts), "|", program)
        else:
            program = g.program.getBytecode().hex()
            coords = " ".join("%d,%d" % (int(x), int(y)) for x, y in g.coordinates)
            flags = "".join(str(f & 1) for f in g.flags)
            print(i, "simple", g.numberOfContours, " ".join(map(str, g.endPtsOfContours)), "|",
                  flags, "|", coords, "|", program)
    print("loca", " ".join(map(str, font["loca"].locations)))


def flat(path, index):
    font = TTFont(path, fontNumber=index)
    glyf = font["glyf"]
    for i, name in enumerate(font.getGlyphOrder()):
        g = glyf[name]
        if g.numberOfContours == 0 or not g.isComposite():
            continue
        coords, ends, _ = g.getCoordinates(glyf)
        scaled = any(hasattr(c, "transform") for c in g.components) or any(
            glyf[c.glyphName].isComposite() for c in g.components)
        print(i, 1 if scaled else 0, " ".join(map(str, ends)), "|",
              " ".join("%d,%d" % (round(x), round(y)) for x, y in coords))


def metrics(path, index):
    font = TTFont(path, fontNumber=index)
    order = font.getGlyphOrder()
    for name in order:
        print("h", *font["hmtx"][name])
    if "vmtx" in font:
        for name in order:
            print("v", *font["vmtx"][name])
    head = font["head"]
    print("head", head.unitsPerEm, head.created, head.xMin, head.yMin, head.xMax, head.yMax,
          head.indexToLocFormat, head.macStyle, head.lowestRecPPEM, head.flags)
    hhea = font["hhea"]
    print("hhea", hhea.ascent, hhea.descent, hhea.lineGap, hhea.advanceWidthMax,
          hhea.minLeftSideBearing, hhea.minRightSideBearing, hhea.xMaxExtent, hhea.numberOfHMetrics)
    maxp = font["maxp"]
    fields = ["numGlyphs"]
    if maxp.tableVersion == 0x00010000:
        fields += ["maxPoints", "maxContours", "maxCompositePoints", "maxCompositeContours", "maxZones",
                   "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                   "maxStackElements", "maxSizeOfInstructions", "maxComponentElements", "maxComponentDepth"]
    print("maxp", *[getattr(maxp, f) for f in fields])
    if "vhea" in font:
        v = font["vhea"]
        print("vhea", v.ascent, v.descent, v.lineGap, v.advanceHeightMax, v.minTopSideBearing,
              v.minBottomSideBearing, v.yMaxExtent, v.numberOfVMetrics)
    if "PCLT" in font:
        # fontTools keeps PCLT as bytes: decoded here by the published layout.
        p = struct.unpack(">IIHHHHHH16s8s6sbbBB", font.getTableData("PCLT"))
        print("PCLT", *p[1:8], *p[11:14])
    if "gasp" in font:
        print("gasp", " ".join("%d:%d" % kv for kv in sorted(font["gasp"].gaspRange.items())))
    if "cvt " in font:
        print("cvt", " ".join(map(str, font["cvt "].values)))
    for tag in ("fpgm", "prep"):
        if tag in font:
            print(tag, font[tag].program.getBytecode().hex())


def maxp(path, index):
    font = TTFont(path, fontNumber=index)
    m = font["maxp"]
    m.recalc(font)
    print(m.maxPoints, m.maxContours, m.maxCompositePoints, m.maxCompositeContours, m.maxComponentElements,
          m.maxComponentDepth)


if __name__ == "__main__":
    {"glyphs": glyphs, "flat": flat, "metrics": metrics, "maxp": maxp}[sys.argv[1]](sys.argv[2], int(sys.argv[3]))
