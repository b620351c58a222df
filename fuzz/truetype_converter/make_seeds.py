#!/usr/bin/python3
"""Seeds of the converter fuzzer: the converter test fixtures, and a chain
of 17 nested composites (one deeper than the converter follows).

  make_seeds.py FIXTURE_FOLDER SEED_FOLDER
"""
import os
import shutil
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent


def chain(out):
    order = [".notdef", "base"] + ["c%d" % i for i in range(17)]
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 100))
    pen.lineTo((100, 100))
    pen.closePath()
    glyphs = {".notdef": pen.glyph(), "base": pen.glyph()}
    previous = "base"
    for i in range(17):
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = previous, 10, 0, 0
        g = Glyph()
        g.numberOfContours = -1
        g.components = [c]
        g.xMin, g.yMin, g.xMax, g.yMax = 0, 0, 300, 100
        glyphs["c%d" % i] = g
        previous = "c%d" % i
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "c16"})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (500, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    fb.setupNameTable({"familyName": "Chain", "styleName": "Regular"})
    fb.font.recalcBBoxes = False
    fb.save(os.path.join(out, "chain17.ttf"))


if __name__ == "__main__":
    fixtures, seeds = sys.argv[1], sys.argv[2]
    for name in ("converter_edges.ttf", "converter_plane1.ttf", "converter_symbol.ttf", "converter_macroman.ttf"):
        shutil.copy(os.path.join(fixtures, name), os.path.join(seeds, name))
    chain(seeds)
