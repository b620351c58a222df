"""fontTools on the benchmark's jobs, timed here after loading.

peer.py glyphs FONT INDEX       AreaPen and, at the centre of the control
                                box, PointInsidePen for every glyph; prints
                                the seconds and the glyph count
peer.py pairs FILE              curveCurveIntersections on every pair of the
                                file (16 numbers a line); prints the seconds
                                and the pair count
peer.py correct FONT INDEX STEP FontForge's correctDirection on every STEP-th
                                glyph (by glyph index) of face INDEX; prints
                                the seconds and the glyph count
"""
import sys
import time

from fontTools.misc.bezierTools import curveCurveIntersections
from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.ttLib import TTFont


def glyphs(path, index):
    font = TTFont(path, fontNumber=index, lazy=True)
    gs = font.getGlyphSet()
    names = font.getGlyphOrder()
    start = time.perf_counter()
    for name in names:
        glyph = gs[name]
        area = AreaPen(gs)
        glyph.draw(area)
        box = ControlBoundsPen(gs)
        glyph.draw(box)
        if box.bounds is None:
            continue
        x0, y0, x1, y1 = box.bounds
        inside = PointInsidePen(gs, ((x0 + x1) / 2, (y0 + y1) / 2))
        glyph.draw(inside)
        inside.getWinding()
    print(time.perf_counter() - start, len(names))


def pairs(path):
    jobs = []
    with open(path) as f:
        for line in f:
            v = [float(x) for x in line.split()]
            if len(v) == 16:
                jobs.append((tuple(zip(v[0:8:2], v[1:8:2])), tuple(zip(v[8::2], v[9::2]))))
    start = time.perf_counter()
    for a, b in jobs:
        curveCurveIntersections(a, b)
    print(time.perf_counter() - start, len(jobs))


def correct(path, index, step):
    import fontforge

    names = fontforge.fontsInFile(path)
    font = fontforge.open("%s(%s)" % (path, names[index]) if len(names) > 1 else path)
    if font.cidfontname:
        font.cidFlatten()
    seconds, count = 0.0, 0
    for g in font.glyphs():
        if g.originalgid % step or len(g.foreground) == 0:
            continue
        start = time.perf_counter()
        g.correctDirection()
        seconds += time.perf_counter() - start
        count += 1
    print(seconds, count)


if sys.argv[1] == "glyphs":
    glyphs(sys.argv[2], int(sys.argv[3]))
elif sys.argv[1] == "correct":
    correct(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    pairs(sys.argv[2])
