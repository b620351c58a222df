# Seeds of the otf_cff fuzzer: the 'CFF ' tables of small subsets of
# installed fonts (a name-keyed one, and a CID-keyed one with FDSelect).
#   make_seeds.py <NimbusSans-Regular.otf> <NotoSansCJK-Regular.ttc> <folder>
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def seed(path, number, glyphs, target):
    font = TTFont(path, fontNumber=number)
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=glyphs)
    subsetter.subset(font)
    with open(target + ".part", "wb") as out:
        out.write(font.getTableData("CFF "))
    os.replace(target + ".part", target)


nimbus, cjk, folder = sys.argv[1:4]
seed(nimbus, -1, [".notdef", "A", "B", "ampersand", "quotedbl"], os.path.join(folder, "nimbus_sans"))
seed(cjk, 0, ["cid00001", "cid00017", "cid01200", "cid20000"], os.path.join(folder, "noto_cjk"))
