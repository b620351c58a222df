#!/usr/bin/python3
"""The fontTools peer of the CFF reading benchmark: loads member MEMBER of
a collection and draws every glyph of its 'CFF ' table with a RecordingPen
(best of REPEAT runs); prints the processor seconds.

Usage: fonttools_draw.py REPEAT FONT MEMBER
"""
import sys
import time

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

repeat, path, member = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
best = None
for _ in range(repeat):
    start = time.process_time()
    font = TTFont(path, fontNumber=member, lazy=True)
    glyphs = font.getGlyphSet()
    for name in font.getGlyphOrder():
        glyphs[name].draw(RecordingPen())
    elapsed = time.process_time() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.6f" % best)
