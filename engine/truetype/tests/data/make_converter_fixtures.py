#!/usr/bin/python3
"""Builds the small fonts of the converter's edge-case tests with fontTools.

  make_converter_fixtures.py OUTPUT_FOLDER

converter_edges.ttf   the family only in language 2057; usWinDescent 0xFF38;
                      fsType 0x000E; 'post' names "A-B (alt)" and "1st" and
                      standard name 0 at glyph 5; a contour of off-curve
                      points only; a rotated component; a component placed
                      by point matching; a composite that leads back into
                      itself; kern pairs; fontRevision 1.5
converter_plane1.ttf  'post' 3.0 (no names); (3,1) and a (3,10) format-12 map
                      whose only supplementary code is U+1D400
converter_symbol.ttf  only a (3,0) map: 0xF041 -> glyph "a"
converter_macroman.ttf only a (1,0) map: 0x8A (a-diaeresis in Mac Roman)
converter_noname.ttf  no 'name' table
converter_cp932.ttf   only a (3,2) Shift-JIS map; converter_cp932.txt holds
                      the cp932 pages (Python's codec) the test registers
"""
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def offcurve_only():
    pen = TTGlyphPen(None)
    # A circle of four off-curve points: no on-curve point at all.
    pen.qCurveTo((100, 300), (300, 500), (500, 300), (300, 100), None)
    pen.closePath()
    return pen.glyph()


def component(name, x=0, y=0, transform=None, points=None):
    c = GlyphComponent()
    c.glyphName = name
    c.flags = 0
    if points is not None:
        c.firstPt, c.secondPt = points
    else:
        c.x, c.y = x, y
    if transform is not None:
        c.transform = transform
    return c


def composite(components):
    g = Glyph()
    g.numberOfContours = -1
    g.components = components
    return g


def base_font(order, glyphs, cmap, post_names=True, upem=1000, names=None):
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 50) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=900, usWinDescent=200, version=4,
                sxHeight=500, sCapHeight=700)
    fb.setupPost(keepGlyphNames=post_names)
    if names is not None:
        fb.setupNameTable(names)
    fb.font["head"].fontRevision = 1.5
    return fb


def edges(out):
    order = [".notdef", "A", "A-B (alt)", "1st", "offcurve", "nullname", "rotated", "matched", "cycle", "dot"]
    glyphs = {
        ".notdef": box(50, 0, 450, 700),
        "A": box(100, 0, 500, 700),
        "A-B (alt)": box(100, 0, 400, 600),
        "1st": box(100, 0, 300, 500),
        "offcurve": offcurve_only(),
        "nullname": box(10, 10, 20, 20),
        # Rotated 90 degrees: decomposed.
        "rotated": composite([component("A", 0, 0, transform=[[0, 1], [-1, 0]])]),
        # "dot" placed so that its point 0 lands on point 2 of "A".
        "matched": composite([component("A", 0, 0), component("dot", points=(2, 0))]),
        # Leads back into itself: the component is dropped.
        # (saved referring to "dot", then pointed at itself below)
        "cycle": composite([component("A", 0, 0), component("dot", 100, 0)]),
        "dot": box(0, 0, 50, 50),
    }
    fb = base_font(order, glyphs, {0x41: "A", 0x42: "A-B (alt)", 0x31: "1st", 0x4F: "offcurve",
                                    0xB7: "nullname", 0x52: "rotated", 0x4D: "matched", 0x43: "cycle",
                                    0x2E: "dot"})
    name = newTable("name")
    name.names = []
    name.setName("Edge Family", 1, 3, 1, 2057)
    name.setName("Regular", 2, 3, 1, 2057)
    name.setName("EdgeFamily-Regular", 6, 3, 1, 2057)
    name.setName("Copyright notice", 0, 3, 1, 2057)
    fb.font["name"] = name
    fb.font["OS/2"].usWinDescent = 0xFF38
    fb.font["OS/2"].fsType = 0x000E
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version, sub.coverage, sub.format = 0, 1, 0
    sub.kernTable = {("A", "dot"): -50, ("1st", "A"): 30, ("A", "A"): 0}
    kern.kernTables = [sub]
    fb.font["kern"] = kern
    fb.font.recalcBBoxes = False
    glyf = fb.font["glyf"]
    for n in order:
        g = glyf[n]
        if g.numberOfContours > 0:
            g.recalcBounds(glyf)
    for n in ("rotated", "matched", "cycle"):
        glyf[n].xMin, glyf[n].yMin, glyf[n].xMax, glyf[n].yMax = 0, 0, 600, 700
    path = os.path.join(out, "converter_edges.ttf")
    fb.font.save(path)
    # Glyph 5 takes standard name 0 (".notdef") in 'post' version 2.
    data = bytearray(open(path, "rb").read())
    f = TTFont(path)
    offset = f.reader.tables["post"].offset
    num = struct.unpack(">H", data[offset + 32:offset + 34])[0]
    assert num == len(order)
    struct.pack_into(">H", data, offset + 34 + 2 * 5, 0)
    # The second component of "cycle" leads back into "cycle".
    cycle = order.index("cycle")
    glyf_at = f.reader.tables["glyf"].offset
    start = glyf_at + f["loca"][cycle]
    at = start + 10
    for k in range(2):
        flags = struct.unpack(">H", data[at:at + 2])[0]
        if k == 1:
            struct.pack_into(">H", data, at + 2, cycle)
        at += 4 + (4 if flags & 1 else 2)
        at += 2 if flags & 0x8 else 4 if flags & 0x40 else 8 if flags & 0x80 else 0
    open(path, "wb").write(data)


def plane1(out):
    order = [".notdef", "A", "math"]
    glyphs = {".notdef": box(50, 0, 450, 700), "A": box(100, 0, 500, 700), "math": box(100, 0, 300, 700)}
    fb = base_font(order, glyphs, {0x41: "A", 0x1D400: "math"}, post_names=False,
                   names={"familyName": "Plane", "styleName": "Regular"})
    fb.save(os.path.join(out, "converter_plane1.ttf"))


def symbol(out):
    order = [".notdef", "a"]
    fb = base_font(order, {".notdef": box(50, 0, 450, 700), "a": box(100, 0, 500, 500)}, {0x41: "a"},
                   names={"familyName": "Sym", "styleName": "Regular"})
    cmap = fb.font["cmap"]
    t = cmap.tables[0]
    t.platformID, t.platEncID = 3, 0
    t.cmap = {0xF041: "a"}
    cmap.tables = [t]
    fb.save(os.path.join(out, "converter_symbol.ttf"))


def macroman(out):
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_0
    order = [".notdef", "adieresis"]
    fb = base_font(order, {".notdef": box(50, 0, 450, 700), "adieresis": box(100, 0, 500, 500)},
                   {0xE4: "adieresis"}, names={"familyName": "Mac", "styleName": "Regular"})
    t = cmap_format_0(0)
    t.platformID, t.platEncID, t.language = 1, 0, 0
    t.cmap = {bytes([c]).decode("mac_roman") and c: ".notdef" for c in range(256)}
    t.cmap[0x8A] = "adieresis"
    assert bytes([0x8A]).decode("mac_roman") == "\u00e4"
    fb.font["cmap"].tables = [t]
    fb.save(os.path.join(out, "converter_macroman.ttf"))


def cjk(out):
    """A (3,2) Shift-JIS map only, and the cp932 pages the test registers
    (single-byte page and lead bytes 0x81, 0x82), from Python's codec."""
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
    order = [".notdef", "A", "hiragana_a", "ideographic_space"]
    glyphs = {".notdef": box(50, 0, 450, 700), "A": box(100, 0, 500, 700), "hiragana_a": box(100, 0, 900, 800),
              "ideographic_space": box(0, 0, 10, 10)}
    codes = {0x41: "A", 0x82A0: "hiragana_a", 0x8140: "ideographic_space"}
    for code, name in codes.items():
        raw = bytes([code]) if code < 256 else bytes([code >> 8, code & 255])
        assert raw.decode("cp932")
    fb = base_font(order, glyphs, {0x41: "A"}, names={"familyName": "Kana", "styleName": "Regular"})
    t = cmap_format_4(4)
    t.platformID, t.platEncID, t.language = 3, 2, 0
    t.cmap = codes
    fb.font["cmap"].tables = [t]
    fb.save(os.path.join(out, "converter_cp932.ttf"))
    lines = []
    def page(lead):
        values = []
        for pos in range(256):
            raw = bytes([pos]) if lead is None else bytes([lead, pos])
            try:
                text = raw.decode("cp932")
                values.append("%X" % ord(text) if len(text) == 1 else "-1")
            except UnicodeDecodeError:
                values.append("-1")
        return values
    lines.append("S " + " ".join(page(None)))
    for lead in (0x81, 0x82):
        lines.append("L %X " % lead + " ".join(page(lead)))
    with open(os.path.join(out, "converter_cp932.txt"), "w") as o:
        o.write("\n".join(lines) + "\n")


def noname(out):
    order = [".notdef", "A"]
    fb = base_font(order, {".notdef": box(50, 0, 450, 700), "A": box(100, 0, 500, 700)}, {0x41: "A"})
    if "name" in fb.font:
        del fb.font["name"]
    fb.save(os.path.join(out, "converter_noname.ttf"))


if __name__ == "__main__":
    folder = sys.argv[1]
    edges(folder)
    plane1(folder)
    symbol(folder)
    macroman(folder)
    noname(folder)
    cjk(folder)
