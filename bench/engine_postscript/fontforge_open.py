#!/usr/bin/python3
"""The peer of the Type 1 reading benchmark: FontForge opens each font given
(every glyph's outline read), best of REPEAT runs; prints the processor
seconds (the machines are shared, so wall time says little).

Usage: fontforge_open.py REPEAT FONT...
"""
import sys
import time

import fontforge

repeat = int(sys.argv[1])
best = None
for _ in range(repeat):
    start = time.process_time()
    for path in sys.argv[2:]:
        font = fontforge.open(path)
        for glyph in font.glyphs():
            glyph.foreground  # the outline, as the reader builds it
        font.close()
    elapsed = time.process_time() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.6f" % best)
