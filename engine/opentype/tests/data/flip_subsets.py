# Small subsets of installed fonts for the byte-flip test: layout tables
# (GDEF, GSUB, GPOS, kern) kept, every feature kept.
# Usage: flip_subsets.py <out folder> <font>...
import os
import sys
from fontTools import subset
from fontTools.ttLib import TTFont

out = sys.argv[1]
for path in sys.argv[2:]:
    font = TTFont(path)
    options = subset.Options()
    options.layout_features = ["*"]
    options.notdef_outline = True
    options.glyph_names = True
    options.drop_tables = []
    options.legacy_kern = True
    s = subset.Subsetter(options)
    cmap = font.getBestCmap()
    wanted = [u for u in cmap if 0x20 <= u < 0x180 or 0x600 <= u < 0x640 or 0x900 <= u < 0x940][:160]
    s.populate(unicodes=wanted)
    s.subset(font)
    name = os.path.basename(path)
    font.save(os.path.join(out, name))
    print(name, len(font.getGlyphOrder()), " ".join(t for t in ("GDEF", "GSUB", "GPOS", "kern") if t in font))
