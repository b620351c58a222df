"""The peer figure of the path benchmarks: fontTools' BoundsPen on every
glyph (member MEMBER, at most LIMIT glyphs), components decomposed, timed
after the font is loaded and its glyphs parsed once.  Writes the seconds
of the timed pass and the number of glyphs measured."""
import sys
import time

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont


def main(path, member, limit, out):
    font = TTFont(path, fontNumber=member)
    glyph_set = font.getGlyphSet()
    order = font.getGlyphOrder()[:limit]
    for name in order:  # parse once, outside the timing
        glyph_set[name].draw(BoundsPen(glyph_set))
    start = time.perf_counter()
    for name in order:
        glyph_set[name].draw(BoundsPen(glyph_set))
    out.write("%r %d\n" % (time.perf_counter() - start, len(order)))


if __name__ == "__main__":
    with open(sys.argv[-1], "w") as f:
        main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), f)
