# Writes a Windows bitmap font file of a font with FontForge: font, output,
# pixel sizes ("12,16"), and optionally the first and last glyph kept.
import fontforge, sys
f = fontforge.open(sys.argv[1])
if len(sys.argv) > 4:
    f.selection.select(("ranges", None), sys.argv[4], sys.argv[5])
    f.selection.invert()
    f.clear()
f.bitmapSizes = tuple((int(s),) for s in sys.argv[3].split(","))
f.generate(sys.argv[2], "fon")
