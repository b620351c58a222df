#!/usr/bin/python3
"""Per-glyph reference figures of NimbusSans-Regular.otf for the outline
conversion tests, from fontTools.

One line per glyph of NimbusSans-Regular.otf, in glyph order:

    <gid> <name> <cu2qu points> <bold gid> <same contour count> <same node layout>

  cu2qu points        TrueType points of the glyph after fontTools' cu2qu
                      (Cu2QuPen, max_err 1.0): every on-curve and off-curve
                      point, a contour's last point not counted when it
                      repeats the contour's start;
  bold gid            the glyph of the same name in NimbusSans-Bold.otf, or -1;
  same contour count  1 when both glyphs have as many contours, else 0;
  same node layout    1 when every contour has as many nodes in both (a node
                      per moveTo, lineTo and curveTo, a last lineTo back to the
                      contour's start not counted, as the engine loads CFF
                      outlines), else 0.

Run: python3 make_nimbus_conversion.py /path/NimbusSans-Regular.otf \
         /path/NimbusSans-Bold.otf > nimbus_conversion.txt
"""
import sys

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def contours(recording):
    out = []
    for op, args in recording.value:
        if op == 'moveTo':
            out.append([(op, args)])
        elif op in ('closePath', 'endPath'):
            continue
        else:
            out[-1].append((op, args))
    return out


def node_layout(font, name):
    pen = RecordingPen()
    font.getGlyphSet()[name].draw(pen)
    layout = []
    for c in contours(pen):
        start = c[0][1][0]
        n = len(c)
        if len(c) > 1 and c[-1][0] == 'lineTo' and tuple(c[-1][1][-1]) == tuple(start):
            n -= 1
        layout.append(n)
    return layout


def cu2qu_points(font, name):
    rec = RecordingPen()
    font.getGlyphSet()[name].draw(Cu2QuPen(rec, 1.0, reverse_direction=False))
    total = 0
    for c in contours(rec):
        start = tuple(c[0][1][0])
        points = 1
        for op, args in c[1:]:
            points += len(args)
        last = tuple(c[-1][1][-1]) if len(c) > 1 else None
        if last == start:
            points -= 1
        total += points
    return total


def main():
    regular = TTFont(sys.argv[1])
    bold = TTFont(sys.argv[2])
    bold_ids = {n: i for i, n in enumerate(bold.getGlyphOrder())}
    for gid, name in enumerate(regular.getGlyphOrder()):
        b = bold_ids.get(name, -1)
        same_count = same_layout = 0
        if b >= 0:
            la = node_layout(regular, name)
            lb = node_layout(bold, name)
            same_count = int(len(la) == len(lb))
            same_layout = int(la == lb)
        print(gid, name, cu2qu_points(regular, name), b, same_count, same_layout)


main()
