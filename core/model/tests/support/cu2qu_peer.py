"""The peer figures of the glyph form benchmarks, for member MEMBER of a
font (at most LIMIT glyphs), timed after the font is loaded and its glyphs
parsed once.  Writes "SECONDS GLYPHS" for the timed pass.

  cu2qu    fontTools' compiled cu2qu (Cu2QuPen) turning every glyph's cubics
           into quadratics within MAXERR font units, into a TTGlyphPen
  draw     RecordingPen receiving every glyph's segments (a TrueType font)
"""
import sys
import time

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def main(kind, path, member, limit, maxerr, out):
    font = TTFont(path, fontNumber=member)
    glyph_set = font.getGlyphSet()
    order = font.getGlyphOrder()[:limit]
    for name in order:  # parse once, outside the timing
        glyph_set[name].draw(RecordingPen())
    start = time.perf_counter()
    for name in order:
        if kind == "cu2qu":
            pen = TTGlyphPen(glyph_set)
            glyph_set[name].draw(Cu2QuPen(pen, maxerr, reverse_direction=False))
            pen.glyph()
        else:
            glyph_set[name].draw(RecordingPen())
    out.write("%r %d\n" % (time.perf_counter() - start, len(order)))


if __name__ == "__main__":
    with open(sys.argv[-1], "w") as f:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), f)
