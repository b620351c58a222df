# The peer of transform_bench.cpp: fontTools' TransformPen drawing every
# glyph of a font into a RecordingPen, rotated by 15 degrees and scaled
# uniformly by 80 % about the origin (the Transform dialog's job there).
# Prints the seconds and the glyph count, and writes to the second argument
# per glyph "name xmin ymin xmax ymax" of its on-curve points (none for a
# glyph without any).  Run with /usr/bin/python3 (python3-fonttools).
import math
import sys
import time

from fontTools.misc.transform import Identity
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
# The tables read before the clock starts, as ours are in its document.
for tag in ("CFF ", "glyf", "hmtx"):
    if tag in font:
        font[tag]
glyph_set = font.getGlyphSet()
names = list(glyph_set.keys())
transform = Identity.scale(0.8).rotate(math.radians(15))
start = time.perf_counter()
drawings = []
for name in names:
    rec = RecordingPen()
    glyph_set[name].draw(TransformPen(rec, transform))
    drawings.append(rec)
seconds = time.perf_counter() - start
with open(sys.argv[2], "w") as out:
    for name, rec in zip(names, drawings):
        points = [args[-1] for op, args in rec.value if op in ("moveTo", "lineTo", "curveTo", "qCurveTo") and args]
        points = [p for p in points if p is not None]
        if points:
            xs = [p[0] for p in points]
            ys = [p[1] for p in points]
            out.write("%s %.3f %.3f %.3f %.3f\n" % (name, min(xs), min(ys), max(xs), max(ys)))
print("%.6f %d" % (seconds, len(names)))
