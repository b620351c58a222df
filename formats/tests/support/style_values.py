#!/usr/bin/python3
"""Writes the style values of fonts as fontTools reads them, one line each:
usWeightClass usWidthClass fsSelection italicAngle isFixedPitch|family|ID 6

    style_values.py FONT... OUTPUT
"""
import sys
from fontTools.ttLib import TTFont

lines = []
for path in sys.argv[1:-1]:
    font = TTFont(path, lazy=True)
    os2, post, name = font["OS/2"], font["post"], font["name"]
    lines.append("%d %d %d %g %d|%s|%s" % (os2.usWeightClass, os2.usWidthClass, os2.fsSelection, post.italicAngle,
                                   1 if post.isFixedPitch else 0, name.getDebugName(1), name.getDebugName(6)))
with open(sys.argv[-1], "w") as out:
    out.write("\n".join(lines) + "\n")
