"""FontForge's Remove Overlap area of glyph pairs laid over each other.

Usage: remove_overlap.py REQUESTS FONT
Each request line "NAME1 NAME2 DX" (NAME2 "-" for none) gets one line
"A area": the area (fontTools' AreaPen, counter-clockwise positive) of
NAME1 with NAME2 shifted by DX over it, after FontForge's removeOverlap.
"""
import sys

import fontforge
from fontTools.pens.areaPen import AreaPen


def main():
    requests = open(sys.argv[1]).read().split("\n")
    font = fontforge.open(sys.argv[2])
    for line in requests:
        parts = line.split()
        if len(parts) != 3:
            continue
        a, b, dx = parts[0], parts[1], float(parts[2])
        layer = font[a].foreground.dup()
        if b != "-":
            other = font[b].foreground.dup()
            other.transform((1, 0, 0, 1, dx, 0))
            layer += other
        layer.removeOverlap()
        pen = AreaPen()
        layer.draw(pen)
        print("A %.3f" % pen.value)


if __name__ == "__main__":
    main()
