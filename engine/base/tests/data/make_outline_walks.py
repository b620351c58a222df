#!/usr/bin/python3
"""Expected walks of every glyph of three installed fonts, from fontTools.

For each glyph (in glyph order, one line each) the file holds the number of
outline points and a 32-bit FNV-1a hash of the walk the engine must give for
the glyph's one-master contour:

    moveTo p          -> 1, x, y
    lineTo p          -> 2, x, y
    quadratic piece   -> 3, control, end      (both doubled)
    curveTo c1 c2 p   -> 4, c1, c2, p
    closePath         -> 5

each value a little-endian int32.  Runs of quadratic off-curve points are
cut at their implied midpoints (a doubled midpoint is the sum of the two
off-curve points), as the engine's walk does.  Two rules follow the engine's
TrueType and CFF import rather than fontTools' pen:

  - a TrueType contour without any on-curve point starts at a new on-curve
    point ((first + last) / 2 per coordinate, truncated toward zero), which
    counts as one more point;
  - a CFF contour whose last segment is a line back to its start point ends
    without it (the closing line is implied, as FreeType loads it).

Points: TrueType counts the glyph's points (composites flattened) plus the
starts added above; CFF counts 1 per moveTo and lineTo and 3 per curveTo.

TrueType glyphs are drawn from their glyf coordinates, components placed by
their offsets, and the whole glyph is then moved in x by its left side
bearing minus its xMin, as FreeType loads it unscaled (and as the engine's
TrueType import shifts outlines).  fontTools' glyph set would move every
component by its own difference instead.

Usage: /usr/bin/python3 make_outline_walks.py   (writes outline_walks_*.txt
beside this script)
"""

import os
import struct

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

FONTS = [
    ("dejavu_sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
    ("liberation_sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
    ("nimbus_sans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
]


def fnv1a32(values):
    h = 0x811C9DC5
    for v in values:
        for b in struct.pack("<i", v):
            h ^= b
            h = (h * 0x01000193) & 0xFFFFFFFF
    return h


def trunc_half(a, b):
    s = a + b
    return -((-s) // 2) if s < 0 else s // 2


def walk(recording, cff):
    tokens = []
    points = 0
    contour = []  # tokens of the contour being drawn, with its start
    start = None

    def flush_close():
        nonlocal contour
        if cff and contour and contour[-1][0] == 2 and contour[-1][1:] == list(start):
            contour.pop()
            nonlocal points
            points -= 1
        for t in contour:
            tokens.extend(t)
        tokens.append(5)
        contour = []

    for op, args in recording:
        if op == "moveTo":
            (x, y), = args
            start = (int(x), int(y))
            contour = [[1, start[0], start[1]]]
            points += 1
        elif op == "lineTo":
            (x, y), = args
            contour.append([2, int(x), int(y)])
            points += 1
        elif op == "curveTo":
            c1, c2, p = [(int(a), int(b)) for a, b in args]
            contour.append([4, c1[0], c1[1], c2[0], c2[1], p[0], p[1]])
            points += 3
        elif op == "qCurveTo":
            pts = list(args)
            if pts[-1] is None:
                offs = [(int(a), int(b)) for a, b in pts[:-1]]
                m = (trunc_half(offs[0][0], offs[-1][0]), trunc_half(offs[0][1], offs[-1][1]))
                start = m
                contour = [[1, m[0], m[1]]]
                end = (2 * m[0], 2 * m[1])
            else:
                offs = [(int(a), int(b)) for a, b in pts[:-1]]
                on = (int(pts[-1][0]), int(pts[-1][1]))
                end = (2 * on[0], 2 * on[1])
            for i, o in enumerate(offs):
                ctrl = (2 * o[0], 2 * o[1])
                e = (o[0] + offs[i + 1][0], o[1] + offs[i + 1][1]) if i + 1 < len(offs) else end
                contour.append([3, ctrl[0], ctrl[1], e[0], e[1]])
        elif op == "closePath":
            flush_close()
        elif op == "endPath":
            raise SystemExit("open contour")
    return tokens, points


class RawGlyph:
    """A glyf glyph drawn at its own coordinates."""

    def __init__(self, glyf, name):
        self.glyf = glyf
        self.name = name

    def draw(self, pen):
        self.glyf[self.name].draw(pen, self.glyf)


def shifted(recording, dx):
    """The recording with every point moved by dx in x."""
    return [(op, tuple(None if p is None else (p[0] + dx, p[1]) for p in args)) for op, args in recording]


class RawGlyphSet(dict):
    def __init__(self, font):
        super().__init__()
        glyf = font["glyf"]
        for name in font.getGlyphOrder():
            self[name] = RawGlyph(glyf, name)


def truetype_points(font, name):
    glyf = font["glyf"]
    coords, ends, flags = glyf[name].getCoordinates(glyf)
    n = len(coords)
    first = 0
    for end in ends:
        if not any(f & 1 for f in flags[first:end + 1]) and end > first:
            n += 1
        first = end + 1
    return n


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for stem, path in FONTS:
        font = TTFont(path)
        cff = "CFF " in font
        glyphs = font.getGlyphSet() if cff else RawGlyphSet(font)
        lines = []
        for name in font.getGlyphOrder():
            pen = DecomposingRecordingPen(glyphs)
            glyphs[name].draw(pen)
            recording = pen.value
            if not cff:
                glyph = font["glyf"][name]
                dx = font["hmtx"][name][1] - glyph.xMin if hasattr(glyph, "xMin") else 0
                recording = shifted(recording, dx)
            tokens, points = walk(recording, cff)
            if not cff:
                points = truetype_points(font, name)
            lines.append("%d %08x" % (points, fnv1a32(tokens)))
        out = os.path.join(here, "outline_walks_%s.txt" % stem)
        with open(out, "w") as f:
            f.write("# %s: points and walk hash per glyph, by make_outline_walks.py\n" % os.path.basename(path))
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
