"""FontForge's circular stroke of width 20 on glyphs of a font, the peer of
the stroke benchmark: prints the glyph count, then the seconds taken, each
after the word PEER (FontForge writes its warnings to the same output).  With
a glyph index (third argument) only that glyph is stroked."""
import sys
import time

import fontforge

font = fontforge.open(sys.argv[1])
only = int(sys.argv[2]) if len(sys.argv) > 2 else -1
glyphs = [g for g in font.glyphs() if g.isWorthOutputting() and g.foreground]
if only >= 0:
    glyphs = [g for g in font.glyphs() if g.originalgid == only]
layers = [g.foreground.dup() for g in glyphs]
print("PEER", len(layers), flush=True)
start = time.perf_counter()
for layer in layers:
    layer.stroke("circular", 20)
print("PEER", time.perf_counter() - start, flush=True)
