# What fontTools' afmLib reads from an AFM file, codes included: one line
# per character ("C code width name", in the file's order) and per kerning
# pair ("K left right value").
import sys
from fontTools import afmLib

afm = afmLib.AFM(sys.argv[1])
for name, (code, width, box) in afm._chars.items():
    print("C", code, width, name)
for (left, right), value in afm._kerning.items():
    print("K", left, right, value)
