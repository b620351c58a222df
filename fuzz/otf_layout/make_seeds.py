# Seeds of the otf_layout fuzzer: the GPOS (first byte 0) and GSUB (first
# byte 1) of a small subset of DejaVu Sans.
#   make_seeds.py <DejaVuSans.ttf> <folder>
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

path, folder = sys.argv[1:3]
font = TTFont(path)
options = subset.Options()
options.layout_features = ["kern", "liga"]
subsetter = subset.Subsetter(options)
subsetter.populate(text="AVTo fiflffi")
subsetter.subset(font)
for prefix, tag, name in ((b"\x00", "GPOS", "dejavu_gpos"), (b"\x01", "GSUB", "dejavu_gsub")):
    target = os.path.join(folder, name)
    with open(target + ".part", "wb") as out:
        out.write(prefix + font.getTableData(tag))
    os.replace(target + ".part", target)
