"""Writes a small TrueType font whose character map gives one code twice:
the (3,1) subtable maps U+0041 to "A" (a square), the (3,10) subtable maps
it to "B" (a triangle); "A" also has U+0043 and U+00C0 (one glyph, several
codes), "B" U+0042.  Usage: make_code_twice.py OUTPUT.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, cmap_format_12


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((100, 600)); pen.lineTo((500, 600)); pen.lineTo((500, 0)); pen.closePath()
    return pen.glyph()


def triangle():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0)); pen.lineTo((300, 700)); pen.lineTo((550, 0)); pen.closePath()
    return pen.glyph()


def main(path):
    fb = FontBuilder(1000, isTTF=True)
    order = ['.notdef', 'A', 'B']
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: 'A', 0x42: 'B', 0x43: 'A', 0xC0: 'A'})
    fb.setupGlyf({'.notdef': TTGlyphPen(None).glyph(), 'A': square(), 'B': triangle()})
    fb.setupHorizontalMetrics({'.notdef': (500, 0), 'A': (600, 100), 'B': (650, 50)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Code Twice', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    cmap = fb.font['cmap']
    bmp = cmap_format_4(4)
    bmp.platformID, bmp.platEncID, bmp.language = 3, 1, 0
    bmp.cmap = {0x41: 'A', 0x42: 'B', 0x43: 'A', 0xC0: 'A'}
    full = cmap_format_12(12)
    full.platformID, full.platEncID, full.language = 3, 10, 0
    full.cmap = {0x41: 'B', 0x42: 'B', 0x43: 'A', 0xC0: 'A'}
    cmap.tables = [bmp, full]
    fb.save(path)


if __name__ == '__main__':
    main(sys.argv[1])
