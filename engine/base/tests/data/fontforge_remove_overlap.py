#!/usr/bin/python3
"""Runs FontForge's removeOverlap, the peer of the engine's overlap removal,
over glyphs of a font and writes the results for the engine's tests and
benchmark.

usage: fontforge_remove_overlap.py FONT MODE OUT
  MODE composites  every composite glyph, references unlinked first
  MODE all         every glyph with an outline
  MODE shifted     unions of a glyph with a shifted copy of itself or with
                   another glyph: "O" with "O" moved 100 units right, "A"
                   with "acute"
  MODE time        like all, composites unlinked; writes only the time per
                   glyph in milliseconds (median and worst)

Output, one record per glyph:
  G <key> <contours> <area>        key: glyph index (for a pair "a:b:dx");
                                   area: fontTools' AreaPen of the result
  C M x y [L x y | Q x y x y | B x y x y x y]...   one line per contour
"""
import sys
import time

import fontforge
import psMat
from fontTools.pens.areaPen import AreaPen


class SegmentPen:
    def __init__(self):
        self.contours = []
        self.cur = None

    def moveTo(self, p):
        self.cur = ["M %r %r" % (p[0], p[1])]
        self.contours.append(self.cur)

    def lineTo(self, p):
        self.cur.append("L %r %r" % (p[0], p[1]))

    def curveTo(self, *pts):
        if len(pts) != 3:
            raise ValueError("cubic with %d points" % len(pts))
        self.cur.append("B " + " ".join("%r %r" % (x, y) for x, y in pts))

    def qCurveTo(self, *pts):
        # Implied on-curve points between consecutive controls.
        pts = list(pts)
        for i in range(len(pts) - 1):
            c = pts[i]
            e = pts[i + 1] if i == len(pts) - 2 else ((pts[i][0] + pts[i + 1][0]) / 2, (pts[i][1] + pts[i + 1][1]) / 2)
            self.cur.append("Q %r %r %r %r" % (c[0], c[1], e[0], e[1]))

    def closePath(self):
        self.cur = None

    def endPath(self):
        self.cur = None


def write(out, key, layer):
    area = AreaPen()
    layer.draw(area)
    pen = SegmentPen()
    layer.draw(pen)
    out.write("G %s %d %r\n" % (key, len(pen.contours), area.value))
    for c in pen.contours:
        out.write("C " + " ".join(c) + "\n")


def main():
    font = fontforge.open(sys.argv[1])
    mode = sys.argv[2]
    out = open(sys.argv[3], "w")
    if mode == "shifted":
        pairs = [("O", "O", 100), ("A", "acute", 0)]
        for a, b, dx in pairs:
            key = "%d:%d:%d" % (font[a].originalgid, font[b].originalgid, dx)
            g = font[a]
            g.unlinkRef()
            other = font[b]
            other.unlinkRef()
            layer = g.foreground.dup()
            moved = other.foreground.dup()
            moved.transform(psMat.translate(dx, 0))
            layer += moved
            g.foreground = layer
            g.removeOverlap()
            write(out, key, g.foreground)
        return
    times = []
    for g in font.glyphs("GID"):
        gid = g.originalgid
        if mode == "composites" and not g.references:
            continue
        if g.references:
            g.unlinkRef()
        if len(g.foreground) == 0:
            continue
        start = time.perf_counter()
        g.removeOverlap()
        times.append(time.perf_counter() - start)
        if mode != "time":
            write(out, gid, g.foreground)
    if mode == "time":
        times.sort()
        out.write("%d %r %r\n" % (len(times), 1000 * times[len(times) // 2], 1000 * times[-1]))


main()
