#!/usr/bin/python3
"""Writes os2_v5.bin: an OS/2 table of version 5 compiled by fontTools,
with every field set to a distinct value and both optical sizes set."""
from fontTools.ttLib import TTFont, newTable

font = TTFont()
font.setGlyphOrder([".notdef"])
font["head"] = newTable("head")
font["head"].macStyle = 0
os2 = newTable("OS/2")
os2.version = 5
for i, name in enumerate(("xAvgCharWidth", "usWeightClass", "usWidthClass", "fsType", "ySubscriptXSize",
                          "ySubscriptYSize", "ySubscriptXOffset", "ySubscriptYOffset", "ySuperscriptXSize",
                          "ySuperscriptYSize", "ySuperscriptXOffset", "ySuperscriptYOffset", "yStrikeoutSize",
                          "yStrikeoutPosition", "sFamilyClass", "fsSelection", "usFirstCharIndex",
                          "usLastCharIndex", "sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent",
                          "usWinDescent", "sxHeight", "sCapHeight", "usDefaultChar", "usBreakChar",
                          "usMaxContext")):
    setattr(os2, name, 100 + i)
os2.sTypoDescender = -250
from fontTools.ttLib.tables.O_S_2f_2 import Panose
os2.panose = Panose()
for i, f in enumerate(("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast",
                       "bStrokeVariation", "bArmStyle", "bLetterForm", "bMidline", "bXHeight")):
    setattr(os2.panose, f, i + 1)
os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4 = 1, 2, 3, 4
os2.ulCodePageRange1, os2.ulCodePageRange2 = 0x20000001, 0x80000000
os2.achVendID = "Test"
os2.usLowerOpticalPointSize, os2.usUpperOpticalPointSize = 160, 1440
with open(__file__.replace("make_os2_v5.py", "os2_v5.bin"), "wb") as f:
    f.write(os2.compile(font))
