# What fontTools' afmLib reads from an AFM file: one line per glyph width
# ("W name width"), per kerning pair ("K left right value"), then
# "A ascender descender".
import sys
from fontTools import afmLib

afm = afmLib.AFM(sys.argv[1])
for name, (code, width, box) in afm._chars.items():
    print("W", name, width)
for (left, right), value in afm._kerning.items():
    print("K", left, right, value)
print("A", getattr(afm, "Ascender", 0), getattr(afm, "Descender", 0))
