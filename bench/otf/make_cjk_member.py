# Saves member 0 of a TrueType collection as a font file of its own (the
# OpenType-CFF font the table library's benchmark reads and writes).
#   make_cjk_member.py <collection> <output>
# The output is written beside as <output>.part and renamed when complete.
import os
import sys

from fontTools.ttLib import TTFont

source, target = sys.argv[1], sys.argv[2]
font = TTFont(source, fontNumber=0, lazy=True, recalcBBoxes=False, recalcTimestamp=False)
font.save(target + ".part", reorderTables=False)
os.replace(target + ".part", target)
