#!/usr/bin/python3
"""The two-axis variation font of the 'fvar'/'gvar' tests, and fontTools'
instancer as their oracle.

  variations_fixture.py make OUT.ttf
      axes wght (100, 400, 900) and wdth (50, 100, 200); glyph "A" (a box
      and a triangle) with a weight tuple over every point and the phantom
      points (advance delta), a width tuple with a private list of some
      points (the others are inferred), a weight-and-width interaction
      tuple, and a tuple at weight -1 (not a corner); glyph "poly" of 200
      points whose width tuple lists 190 of them in several runs.
  variations_fixture.py corners FONT OUT
      for each corner (wght, wdth) in {0, 1}^2 (normalized), fontTools'
      instance: lines "V mask gid advance x,y x,y ..." (mask bit 0 wght,
      bit 1 wdth)
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.TupleVariation import TupleVariation


def glyph_a():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    pen.moveTo((200, 100))
    pen.qCurveTo((300, 400), (400, 100))
    pen.closePath()
    return pen.glyph()


def glyph_poly():
    pen = TTGlyphPen(None)
    pts = [(int(500 + 400 * math.cos(2 * math.pi * k / 200)), int(500 + 400 * math.sin(2 * math.pi * k / 200)))
           for k in range(200)]
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()
    return pen.glyph()


def make(out):
    order = [".notdef", "A", "poly"]
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((400, 500))
    pen.closePath()
    glyphs = {".notdef": pen.glyph(), "A": glyph_a(), "poly": glyph_poly()}
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x50: "poly"})
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    metrics = {}
    for n in order:
        g = glyf[n]
        g.recalcBounds(glyf)
        metrics[n] = (1000, g.xMin)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    fb.setupNameTable({"familyName": "Vary", "styleName": "Regular"})
    fb.setupFvar([("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 200, "Width")], [])
    a_points = 4 + 3 + 4
    weight = [(10 * (k % 3), -5 * (k % 2)) for k in range(a_points - 4)] + [(0, 0), (60, 0), (0, 0), (0, 0)]
    width = [None] * a_points
    width[0], width[2], width[4], width[5] = (20, 0), (-20, 4), (7, 7), (-3, 9)
    width[a_points - 3] = (-40, 0)
    both = [(3, 3)] * (a_points - 4) + [(0, 0), (10, 0), (0, 0), (0, 0)]
    minus = [(1, 1)] * a_points
    poly_points = 200 + 4
    poly_width = [None] * poly_points
    for k in range(200):
        if k % 21 != 0:
            poly_width[k] = (k % 7 - 3, 2 * (k % 5) - 4)
    poly_width[201] = (30, 0)
    fb.setupGvar({
        "A": [TupleVariation({"wght": (0, 1, 1)}, weight), TupleVariation({"wdth": (0, 1, 1)}, width),
              TupleVariation({"wght": (0, 1, 1), "wdth": (0, 1, 1)}, both),
              TupleVariation({"wght": (-1, -1, 0)}, minus)],
        "poly": [TupleVariation({"wdth": (0, 1, 1)}, poly_width)],
    })
    fb.save(out)


def corners(path, out):
    from fontTools.varLib import instancer
    lines = []
    for mask in range(4):
        font = TTFont(path)
        location = {"wght": 900 if mask & 1 else 400, "wdth": 200 if mask & 2 else 100}
        inst = instancer.instantiateVariableFont(font, location)
        glyf, hmtx = inst["glyf"], inst["hmtx"]
        for gid, name in enumerate(inst.getGlyphOrder()):
            g = glyf[name]
            coords, _, _ = g.getCoordinates(glyf)
            lines.append("V %d %d %d %s" % (mask, gid, hmtx[name][0], " ".join("%d,%d" % (x, y) for x, y in coords)))
    with open(out, "w") as o:
        o.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        corners(sys.argv[2], sys.argv[3])
