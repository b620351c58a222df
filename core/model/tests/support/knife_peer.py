"""Times fontTools.misc.bezierTools.curveLineIntersections on the knife
benchmark's job: COUNT circles of four cubic quarter arcs (radius RADIUS,
centres RADIUS * 3 apart on the x axis) crossed by a horizontal line
EPSILON below their tops, every segment against the line, REPEAT times.

Arguments: COUNT RADIUS EPSILON REPEAT OUTPUT.  Writes "SECONDS SEGMENTS
CROSSINGS" (segments and crossings of one repeat).
"""
import sys
import time

from fontTools.misc.bezierTools import curveLineIntersections

K = 0.5522847498307936


def circle(cx, r):
    pts = [(cx + r, 0), (cx, r), (cx - r, 0), (cx, -r)]
    out = []
    for i in range(4):
        p0, p3 = pts[i], pts[(i + 1) % 4]
        # Tangents of a counter-clockwise circle at p0 and p3.
        d0 = (-(p0[1]) / r, (p0[0] - cx) / r)
        d3 = (-(p3[1]) / r, (p3[0] - cx) / r)
        p1 = (p0[0] + K * r * d0[0], p0[1] + K * r * d0[1])
        p2 = (p3[0] - K * r * d3[0], p3[1] - K * r * d3[1])
        out.append((p0, p1, p2, p3))
    return out


def main():
    count, radius, epsilon, repeat = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    segments = []
    for i in range(count):
        segments.extend(circle(i * radius * 3, radius))
    y = radius - epsilon
    line = ((-radius * 2, y), (count * radius * 3 + radius, y))
    crossings = 0
    start = time.perf_counter()
    for _ in range(repeat):
        crossings = sum(len(curveLineIntersections(s, line)) for s in segments)
    seconds = (time.perf_counter() - start) / repeat
    with open(sys.argv[-1], "w") as f:
        f.write("%r %d %d\n" % (seconds, len(segments), crossings))


main()
