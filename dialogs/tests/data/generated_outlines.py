"""Compares a generated TrueType font with the font it was made from.

usage: generated_outlines.py SOURCE OUTPUT MODE   (MODE: retain | scale)

For every glyph name in both fonts: the advance and the outline points.
Outlines are compared as point sets with composites flattened and every
implied on-curve point (the midpoint of two off-curve points) made
explicit, so a writer that starts a contour elsewhere, writes a composite
as its outlines or makes an implied point explicit still compares equal.
One-point contours (positioning marks, which draw nothing) are left out:
the editor does not keep them.  Every place is compared within one unit.

"retain": the on-curve points of each glyph are the source's, both ways,
and every off-curve point of the output is one of the source's (the writer
may leave out a control point that changes nothing, never move one).
"scale": every on-curve point of the source is in the output at
round(v * 1000 / UPM) (the writer may add points where it fits scaled
curves anew).
Prints: facts UPM FSTYPE GLYPHS BAD_ADVANCES BAD_OUTLINES FIRST_BAD
"""
import sys
from fontTools.ttLib import TTFont


def expanded(font, name):
    glyf = font['glyf']
    g = glyf[name]
    if g.numberOfContours == 0:
        return [], []
    coords, ends, flags = g.getCoordinates(glyf)
    on, off = [], []
    start = 0
    for end in ends:
        pts = [(coords[i][0], coords[i][1], flags[i] & 1) for i in range(start, end + 1)]
        start = end + 1
        if len(pts) < 2:
            continue
        n = len(pts)
        for i, (x, y, o) in enumerate(pts):
            if o:
                on.append((x, y))
            else:
                off.append((x, y))
                nx, ny, no = pts[(i + 1) % n]
                if not no:
                    on.append(((x + nx) / 2.0, (y + ny) / 2.0))
    return on, off


def covered(a, b):
    """Every point of a lies within one unit of a point of b."""
    grid = {}
    for x, y in b:
        grid.setdefault((round(x), round(y)), []).append((x, y))
    for x, y in a:
        cx, cy = round(x), round(y)
        if not any(abs(x - px) <= 1 and abs(y - py) <= 1
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                   for px, py in grid.get((cx + dx, cy + dy), ())):
            return False
    return True


source, output, mode = TTFont(sys.argv[1]), TTFont(sys.argv[2]), sys.argv[3]
factor = 1000.0 / source['head'].unitsPerEm


def place(v):
    return v if mode == 'retain' else float(int(v * factor + (0.5 if v >= 0 else -0.5)))


hs, ho = source['hmtx'], output['hmtx']
names = [n for n in source.getGlyphOrder() if n in ho.metrics]
bad_advances = bad_outlines = 0
first_bad = '-'
for n in names:
    if abs(ho[n][0] - place(hs[n][0])) > 1:
        bad_advances += 1
    on_s, off_s = expanded(source, n)
    on_o, off_o = expanded(output, n)
    on_s = [(place(x), place(y)) for x, y in on_s]
    off_s = [(place(x), place(y)) for x, y in off_s]
    if mode == 'retain':
        good = covered(on_s, on_o) and covered(on_o, on_s) and covered(off_o, off_s)
    else:
        good = covered(on_s, on_o)
    if not good:
        bad_outlines += 1
        if first_bad == '-':
            first_bad = n
print('facts', output['head'].unitsPerEm, output['OS/2'].fsType, len(names), bad_advances, bad_outlines, first_bad)
