#!/usr/bin/python3
"""Multiple-master fixture masters made from NimbusSans-Regular.otf.

Usage: make_mm_masters.py SOURCE.otf OUTDIR

Writes NimbusSans-MMRegular.otf (the source redrawn), -MMWide.otf (x by
1.25), -MMTall.otf (y by 1.2) and -MMWideTall.otf (both) into OUTDIR: every
glyph redrawn through the same pen, without hints, so the four are
compatible point for point; widths scaled with x.
"""
import os
import sys

from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

MASTERS = [('MMRegular', 1.0, 1.0), ('MMWide', 1.25, 1.0), ('MMTall', 1.0, 1.2), ('MMWideTall', 1.25, 1.2)]


def make(source, out, style, sx, sy):
    font = TTFont(source)
    cff = font['CFF '].cff
    top = cff.topDictIndex[0]
    glyphs = font.getGlyphSet()
    hmtx = font['hmtx']
    drawn = {}
    for name in font.getGlyphOrder():
        width = round(hmtx[name][0] * sx)
        pen = T2CharStringPen(width, glyphs)
        glyphs[name].draw(TransformPen(pen, (sx, 0, 0, sy, 0, 0)))
        drawn[name] = (width, pen.getCharString(private=top.Private, globalSubrs=cff.GlobalSubrs))
    for name, (width, charstring) in drawn.items():
        top.CharStrings[name] = charstring
        hmtx[name] = (width, round(hmtx[name][1] * sx))
    for record in font['name'].names:
        if record.nameID in (2, 4, 6):
            text = {2: style, 4: 'Nimbus Sans ' + style, 6: 'NimbusSans-' + style}[record.nameID]
            record.string = text
    font.save(os.path.join(out, 'NimbusSans-%s.otf' % style))


def main():
    source, out = sys.argv[1:3]
    for style, sx, sy in MASTERS:
        make(source, out, style, sx, sy)


if __name__ == '__main__':
    main()
