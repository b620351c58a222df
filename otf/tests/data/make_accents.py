# A small OpenType-CFF font with endchar accents, made with fontTools'
# FontBuilder, for the path builder tests.
#   make_accents.py <output>
# Glyphs: .notdef, A (a box), acute (a small box with one hstem), Aacute
# (4 operands: 50 120 65 194 endchar), Atilde (5 operands: width 600 first),
# Bacute (base code 66, B, absent from the font), selfacute (its accent is
# code 194 while the look-up maps 194 to it: the test's look-up does that),
# nested (its base is Aacute's code 197 in the test's look-up: an accented
# glyph as a component).
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString

target = sys.argv[1]
order = [".notdef", "A", "acute", "Aacute", "Atilde", "Bacute", "selfacute", "nested"]
programs = {
    ".notdef": [500, "endchar"],
    "A": [500, 100, 0, "rmoveto", 300, 0, 0, 700, -300, 0, "rlineto", "endchar"],
    "acute": [300, 0, 20, "hstem", 100, 800, "rmoveto", 50, 0, 0, 20, "rlineto", "endchar"],
    "Aacute": [50, 120, 65, 194, "endchar"],
    "Atilde": [600, 10, 20, 65, 194, "endchar"],
    "Bacute": [50, 120, 66, 194, "endchar"],
    "selfacute": [0, 0, 65, 200, "endchar"],
    "nested": [0, 0, 197, 194, "endchar"],
}
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(order)
fb.setupCharacterMap({0x41: "A", 0xB4: "acute", 0xC1: "Aacute"})
charstrings = {name: T2CharString(program=p) for name, p in programs.items()}
fb.setupCFF("KipAccents", {"FullName": "Kip Accents"}, charstrings, {"defaultWidthX": 500, "nominalWidthX": 0})
fb.setupHorizontalMetrics({name: (500, 0) for name in order})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Kip Accents", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
fb.save(target + ".part")
os.replace(target + ".part", target)
