"""Writes a copy of a TrueType font with every outline, advance and
kerning value scaled by a factor (rounded to whole units as fontTools
rounds).  Arguments: the font, the factor, then the file to write."""
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def main(source, factor, out):
    factor = float(factor)
    font = TTFont(source)
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    for name in order:
        glyph = glyf[name]
        if glyph.isComposite():
            for component in glyph.components:
                component.x = round(component.x * factor)
                component.y = round(component.y * factor)
        elif glyph.numberOfContours > 0:
            glyph.coordinates.scale((factor, factor))
            glyph.coordinates.toInt()
        glyph.recalcBounds(glyf) if hasattr(glyph, "recalcBounds") else None
    hmtx = font["hmtx"]
    for name in order:
        advance, lsb = hmtx[name]
        hmtx[name] = (round(advance * factor), round(lsb * factor))
    if "kern" in font:
        for table in font["kern"].kernTables:
            for pair in list(table.kernTable):
                table.kernTable[pair] = round(table.kernTable[pair] * factor)
    font.save(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[-1])
