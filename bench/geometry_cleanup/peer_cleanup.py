"""FontForge's addExtrema and simplify on every glyph of a font, the peer of
the clean-up benchmark: prints the glyph count, then the seconds taken for
each error bound given (fractions of the em; CPU time of the thread),
extrema added first."""
import sys
import time

import fontforge

font = fontforge.open(sys.argv[1])
fractions = [float(a) for a in sys.argv[2:]]
names = [g.glyphname for g in font.glyphs() if g.isWorthOutputting()]
print(len(names))
for fraction in fractions:
    bound = fraction * font.em
    layers = []
    for name in names:
        g = font[name]
        layer = g.foreground.dup()
        if g.references:
            for ref in g.references:
                layer += font[ref[0]].foreground.dup().transform(ref[1])
        layers.append(layer)
    start = time.thread_time()
    for layer in layers:
        layer.addExtrema()
        layer.simplify(bound)
    print(time.thread_time() - start)
