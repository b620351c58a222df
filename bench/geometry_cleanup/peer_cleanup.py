"""FontForge's addExtrema and simplify on every glyph of a font, the peer of
the clean-up benchmark: prints the glyph count, then for each error bound
given (fractions of the em) the seconds taken on the outlines as FontForge
reads them and on the same outlines as cubics (CPU time of the thread),
extrema added first.  FontForge reads a TrueType font's outlines as
quadratics, while the clean-up works on cubics (quadratics raised exactly):
only the second figure is the same job; for a font of cubics both are one
run."""
import sys
import time

import fontforge

font = fontforge.open(sys.argv[1])
fractions = [float(a) for a in sys.argv[2:]]
names = [g.glyphname for g in font.glyphs() if g.isWorthOutputting()]
print(len(names))


def layers_of(cubic):
    layers = []
    for name in names:
        g = font[name]
        layer = g.foreground.dup()
        if g.references:
            for ref in g.references:
                layer += font[ref[0]].foreground.dup().transform(ref[1])
        if cubic and layer.is_quadratic:
            layer.is_quadratic = False
        layers.append(layer)
    return layers


def timed(layers, bound):
    start = time.thread_time()
    for layer in layers:
        layer.addExtrema()
        layer.simplify(bound)
    return time.thread_time() - start


quadratic = any(font[name].foreground.is_quadratic for name in names)
for fraction in fractions:
    bound = fraction * font.em
    as_read = timed(layers_of(False), bound)
    print(as_read)
    print(timed(layers_of(True), bound) if quadratic else as_read)
