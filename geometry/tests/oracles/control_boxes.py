"""How far each cubic's control box passes its bounds, by fontTools.

Each input line is "x0 y0 x1 y1 x2 y2 x3 y3"; each output line is the
largest distance (in the input's units) by which a side of the box of the
four points lies beyond the matching side of the curve's bounds
(fontTools' calcCubicBounds), in repr() form.
"""
import sys

from fontTools.misc.bezierTools import calcCubicBounds


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            v = [float(t) for t in line.split()]
            if len(v) != 8:
                continue
            pts = list(zip(v[0::2], v[1::2]))
            xmin, ymin, xmax, ymax = calcCubicBounds(*pts)
            xs = [p[0] for p in pts]
            ys = [p[1] for p in pts]
            out.append(repr(max(xmin - min(xs), ymin - min(ys), max(xs) - xmax, max(ys) - ymax, 0.0)))
    sys.stdout.write("\n".join(out) + "\n")


main()
