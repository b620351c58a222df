# Writes the suitcase fixtures into the folder given as the first argument,
# with FontForge as the writer:
#   NimbusSans.bmap.bin  an FFIL suitcase of NimbusSans-Regular (fonts-urw-base35):
#                        a FOND with the AFM's kerning and a style table, NFNT
#                        strikes of 12 and 24 pixels
#   NimbuSanReg.bin      its LWFN printer font file under the 5-3-3 name
#   NimbusSans-12.bdf, NimbusSans-24.bdf  the same strikes as BDF
#   DejaVuSans.ttf.bin   a TrueType suitcase of DejaVuSans.ttf (fonts-dejavu-core)
# then prints the AFM's kerning pairs of ASCII letters ("kpx A V -70"), read
# with fontTools' afmLib, for the test to compare with the FOND's.
# Run with /usr/bin/python3 (Debian's python3-fontforge and python3-fonttools).
import os
import sys

import fontforge
from fontTools import afmLib

out = sys.argv[1]
urw = "/usr/share/fonts/type1/urw-base35/"
t1 = urw + "NimbusSans-Regular.t1"
afm = urw + "NimbusSans-Regular.afm"

font = fontforge.open(t1)
font.mergeFeature(afm)
# The Macintosh's own encoding, so strikes and kerning codes are Mac OS Roman.
font.encoding = "mac"
font.bitmapSizes = ((12,), (24,))
# Strikes are rasterised for the selected glyphs only, one size a call.
font.selection.all()
font.regenBitmaps((12,))
font.regenBitmaps((24,))
# FontForge writes the LWFN under the given name and the suitcase as .bmap.bin.
font.generate(os.path.join(out, "NimbusSans.bin"), bitmap_type="nfnt")
# The same strikes as BDF (NimbusSans-12.bdf, NimbusSans-24.bdf) for FreeType.
font.generate(os.path.join(out, "NimbusSans.bdf"), bitmap_type="bdf")
os.replace(os.path.join(out, "NimbusSans.bin"), os.path.join(out, "NimbuSanReg.bin"))
for extra in ("NimbusSans.afm",):
    if os.path.exists(os.path.join(out, extra)):
        os.remove(os.path.join(out, extra))
font.close()

tt = fontforge.open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
tt.generate(os.path.join(out, "DejaVuSans.ttf.bin"))
tt.close()

metrics = afmLib.AFM(afm)
for (a, b), v in sorted(metrics._kerning.items()):
    if len(a) == 1 and len(b) == 1 and a.isalpha() and b.isalpha() and a.isascii() and b.isascii():
        print("kpx", a, b, v)
