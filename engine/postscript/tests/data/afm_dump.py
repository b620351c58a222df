#!/usr/bin/python3
"""Prints what fontTools' afmLib reads from AFM files, for the AFM writer
tests.

Usage: afm_dump.py FILE.afm ...
       afm_dump.py --to-last FILE.afm ... OUT   (the text goes to OUT)
Per file: "F <FontName>", "A <ItalicAngle>", "X <FontBBox> <CapHeight>
<XHeight>", "M <code> <width> <name> <box>" per character, "K <left>
<right> <value>" per pair, then "==".
"""
import sys

from fontTools import afmLib

args = sys.argv[1:]
if args and args[0] == "--to-last":
    sys.stdout = open(args[-1], "w")
    args = args[1:-1]
for path in args:
    f = afmLib.AFM(path)
    a = f._attrs
    print("F %s" % a.get("FontName"))
    print("A %.2f" % float(a.get("ItalicAngle", 0)))
    print("X %s %s %s" % (" ".join(str(int(v)) for v in a.get("FontBBox", ())), a.get("CapHeight"), a.get("XHeight")))
    for name in f.chars():
        code, width, box = f[name]
        print("M %d %d %s %s" % (code, width, name, " ".join(str(int(v)) for v in box)))
    for (l, r) in f.kernpairs():
        print("K %s %s %d" % (l, r, f[(l, r)]))
    print("==")
