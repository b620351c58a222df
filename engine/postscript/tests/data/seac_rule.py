"""Names of the composite glyphs of a TrueType font that a Type 1 writer
writes with seac: exactly two components and no contours of its own; the
first (base) component unscaled at the origin, the second (accent)
unscaled; both components simple glyphs named in the Adobe
StandardEncoding; the composite as wide as its base.

Usage: seac_rule.py font.ttf  -- prints one name per line."""
import sys

from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
glyf = font["glyf"]
hmtx = font["hmtx"]
standard = {n for n in StandardEncoding if n != ".notdef"}
for name in font.getGlyphOrder():
    g = glyf[name]
    if not g.isComposite() or len(g.components) != 2:
        continue
    base, accent = g.components
    if any(hasattr(c, "transform") for c in (base, accent)):
        continue
    if (base.x, base.y) != (0, 0):
        continue
    if base.glyphName == name or accent.glyphName == name:
        continue
    if any(glyf[c.glyphName].isComposite() for c in (base, accent)):
        continue
    if base.glyphName not in standard or accent.glyphName not in standard:
        continue
    if hmtx[name][0] != hmtx[base.glyphName][0]:
        continue
    print(name)
