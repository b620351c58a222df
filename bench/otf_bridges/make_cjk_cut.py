"""Member 0 of Noto Sans CJK cut to its first 30,000 glyphs (fontTools'
subsetter), saved as an OpenType-CFF font for the built-in reader's
benchmark: make_cjk_cut.py SOURCE.ttc OUT.otf.  Written beside, then
renamed, so a cut in place is always whole."""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=0, lazy=False)
options = subset.Options()
options.glyph_names = True
options.notdef_outline = True
options.name_IDs = ['*']
options.name_languages = ['*']
options.layout_features = ['*']
options.drop_tables = []
options.layout_closure = False
options.desubroutinize = False
s = subset.Subsetter(options)
s.populate(glyphs=font.getGlyphOrder()[:30000])
s.subset(font)
font.save(sys.argv[2] + '.part')
os.replace(sys.argv[2] + '.part', sys.argv[2])
