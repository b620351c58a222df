#!/usr/bin/python3
# Prints, per glyph named on the command line, the x of its vertical edges:
# straight vertical pieces of at least 40 units and the points where a
# curve's tangent is vertical (its x extremes).  Usage: stem_edges.py FONT
# GLYPH...  Output lines: "G name" then "X x" per edge.
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import DecomposingRecordingPen

font = TTFont(sys.argv[1])
gs = font.getGlyphSet()
for name in sys.argv[2:]:
    pen = DecomposingRecordingPen(gs)
    gs[name].draw(pen)
    edges = set()
    cur = start = None
    for op, args in pen.value:
        if op == 'moveTo':
            cur = start = args[0]
        elif op == 'lineTo':
            p = args[0]
            if p[0] == cur[0] and abs(p[1] - cur[1]) >= 40:
                edges.add(round(p[0]))
            cur = p
        elif op in ('qCurveTo', 'curveTo'):
            pts = [cur] + list(args)
            # An on-curve end whose neighbouring control shares its x.
            if pts[-2][0] == pts[-1][0]:
                edges.add(round(pts[-1][0]))
            if pts[1][0] == pts[0][0]:
                edges.add(round(pts[0][0]))
            # Implied on-curve points between quadratic controls.
            if op == 'qCurveTo':
                for a, b in zip(pts[1:-2], pts[2:-1]):
                    mx = (a[0] + b[0]) / 2
                    if a[0] == b[0]:
                        edges.add(round(mx))
            cur = pts[-1]
        elif op == 'closePath' and cur is not None and start is not None:
            if cur[0] == start[0] and abs(cur[1] - start[1]) >= 40:
                edges.add(round(cur[0]))
    print('G', name)
    for x in sorted(edges):
        print('X', x)
