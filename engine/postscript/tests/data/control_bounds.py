#!/usr/bin/python3
"""Advance widths and control boxes of a font's glyphs, from fontTools.

Usage: control_bounds.py FONT (.ttf, .otf, .pfb or .t1)
Prints "<name> <advance> <xMin> <yMin> <xMax> <yMax>" per glyph, or
"<name> <advance> -" for a glyph without points (ControlBoundsPen), or
"<name> <advance> ~" when the box is not whole units (a scaled component,
which FreeType places on whole units, or a TrueType composite of
composites, whose nested offsets FreeType applies its own way).
"""
import sys

from fontTools.pens.boundsPen import ControlBoundsPen

path = sys.argv[1]
if path.endswith((".pfb", ".t1", ".pfa")):
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    font.parse()
    gs = font.getGlyphSet()
    names = list(font.font["CharStrings"].keys())
else:
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    gs = font.getGlyphSet()
    names = font.getGlyphOrder()
    glyf = font["glyf"] if "glyf" in font else None

def nested(name):
    if glyf is None or not glyf[name].isComposite():
        return False
    return any(glyf[c.glyphName].isComposite() for c in glyf[name].components)


if not path.endswith((".pfb", ".t1", ".pfa")):
    pass
else:
    glyf = None
for name in names:
    glyph = gs[name]
    pen = ControlBoundsPen(gs)
    glyph.draw(pen)
    if pen.bounds is None:
        print("%s %d -" % (name, glyph.width))
    elif any(v != int(v) for v in pen.bounds) or nested(name):
        print("%s %d ~" % (name, glyph.width))
    else:
        print("%s %d %d %d %d %d" % ((name, glyph.width) + tuple(int(v) for v in pen.bounds)))
