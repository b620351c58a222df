"""The peer of the document commands benchmark: FontForge clears every glyph
of a font, then (on a fresh copy) copies every glyph and pastes it back
into itself, each as one undoable change, then (on another copy) sets
every glyph's width to 110 % of its own, and transforms every glyph
(Rotate 90, then Move 100).  Writes "clear SECONDS", "copypaste SECONDS",
"setwidth SECONDS" and "transform SECONDS".

Arguments: FONT OUTPUT
"""
import sys
import time

import fontforge

path, out = sys.argv[1], sys.argv[2]
results = []

font = fontforge.open(path)
font.selection.all()
start = time.perf_counter()
font.clear()
results.append(("clear", time.perf_counter() - start))
font.close()

font = fontforge.open(path)
start = time.perf_counter()
for glyph in list(font.glyphs()):
    font.selection.select(glyph.glyphname)
    font.copy()
    font.paste()
results.append(("copypaste", time.perf_counter() - start))
font.close()

font = fontforge.open(path)
start = time.perf_counter()
for glyph in list(font.glyphs()):
    glyph.width = int(round(glyph.width * 1.1))
results.append(("setwidth", time.perf_counter() - start))
font.close()

# Rotate 90 degrees about the origin, then move 100 units right, on every
# glyph at once (FontForge records one undo state per glyph).
import math
import psMat

font = fontforge.open(path)
font.selection.all()
start = time.perf_counter()
font.transform(psMat.compose(psMat.rotate(math.pi / 2), psMat.translate(100, 0)))
results.append(("transform", time.perf_counter() - start))
font.close()

with open(out, "w") as f:
    for name, seconds in results:
        f.write("%s %.6f\n" % (name, seconds))
