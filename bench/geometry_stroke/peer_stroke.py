"""FontForge's circular stroke of width 20 on glyphs of a font, the peer of
the stroke benchmark: prints the glyph count, then the seconds taken, each
after the word PEER (FontForge writes its warnings to the same output).  The
second argument names a file of glyph indexes, one a line: those glyphs are
stroked, composites with their references unlinked (as the benchmark's own
outlines are decomposed), in every subfont of a CID-keyed font."""
import sys
import time

import fontforge


def glyphs_of(font):
    """Every glyph of the font, of each subfont in turn when CID-keyed."""
    if font.cidsubfontcnt:
        for i in range(font.cidsubfontcnt):
            font.cidsubfont = i
            yield from list(font.glyphs())
    else:
        yield from font.glyphs()


font = fontforge.open(sys.argv[1])
with open(sys.argv[2]) as f:
    wanted = {int(line) for line in f if line.strip()}
layers = []
for g in glyphs_of(font):
    if g.originalgid not in wanted:
        continue
    if g.references:
        g.unlinkRef()
    if len(g.foreground):
        layers.append(g.foreground.dup())
print("PEER", len(layers), flush=True)
start = time.perf_counter()
for layer in layers:
    layer.stroke("circular", 20)
print("PEER", time.perf_counter() - start, flush=True)
