# The oracle of transform_road_test.cpp: fontTools' TransformPen draws each
# glyph of the source font rotated and scaled about the origin and the
# drawing is compared with the program's dump of the same glyph.
#
# Arguments: the source font, then quadruples of a dump file, the angle in
# degrees and the uniform scale the glyphs were transformed by since they
# were opened (rotate, then scale), and the factor the widths were
# multiplied by.  For each dump it writes DUMP.pen, the pen's drawing in
# the dump's own form ("G name width", "C" per contour, "P" per anchor with
# its incoming control, the anchor and its outgoing control), and prints:
#   FAIL name ...   a glyph the source lacks, another number of contours or
#                   another width (beyond 0.01 units)
#   NEAR name d t   a glyph with a point of either drawing more than a unit
#                   from every point of the other (d the largest such
#                   distance) whose anchors all lie within a unit and whose
#                   other controls are turned about their anchors at their
#                   length, by t degrees at most, no more than the model's
#                   smooth tolerance (a tangent or curve point's controls
#                   set in line by the edit); the test compares the two
#                   drawings' ink
#   FAIL name ...   any other point more than a unit away
#   DUMP: N glyphs, M within a unit
# and last "compared N glyphs" (N from the first dump).
# Run with /usr/bin/python3 (Debian's python3-fonttools).
import bisect
import math
import sys

from fontTools.misc.transform import Transform
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

TOLERANCE = 1.0


def read_dump(path):
    glyphs = {}
    current = None
    for line in open(path):
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "G":
            current = {"width": float(parts[2]), "contours": []}
            glyphs[parts[1]] = current
        elif parts[0] == "C":
            current["contours"].append([])
        elif parts[0] == "P":
            v = [float(x) for x in parts[1:7]]
            current["contours"][-1].append(((v[0], v[1]), (v[2], v[3]), (v[4], v[5])))
    return glyphs


def pen_contours(glyph_set, name, transform):
    """The pen's drawing as contours of (in, anchor, out) triples; a closing
    anchor on the starting one is merged into it."""
    rec = RecordingPen()
    glyph_set[name].draw(TransformPen(rec, transform))
    contours = []
    for op, args in rec.value:
        if op == "moveTo":
            contours.append([[args[0], args[0], args[0]]])
        elif op == "lineTo":
            contours[-1].append([args[0], args[0], args[0]])
        elif op == "curveTo":
            contours[-1][-1][2] = args[0]
            contours[-1].append([args[1], args[2], args[2]])
        elif op in ("closePath", "endPath") and contours and len(contours[-1]) > 1:
            first, last = contours[-1][0], contours[-1][-1]
            if math.hypot(first[1][0] - last[1][0], first[1][1] - last[1][1]) < 1e-6:
                first[0] = last[0]
                contours[-1].pop()
    return contours


def points_of(contours):
    return [p for contour in contours for triple in contour for p in triple]


def farthest(a, b):
    """The largest distance from a point of a to the nearest point of b."""
    b = sorted(b)
    xs = [p[0] for p in b]
    worst = 0.0
    for x, y in a:
        lo = bisect.bisect_left(xs, x - TOLERANCE)
        hi = bisect.bisect_right(xs, x + TOLERANCE)
        best = min((math.hypot(x - bx, y - by) for bx, by in b[lo:hi]), default=math.inf)
        if best > TOLERANCE:
            best = min(math.hypot(x - bx, y - by) for bx, by in b)
        worst = max(worst, best)
    return worst


def turned_controls(ours, pens):
    """Whether the program's drawing differs from the pen's only by controls
    turned about their anchors: every anchor within a unit of one of the
    pen's, and every control of it within a unit of the matching anchor's
    control on the same or the other side (contours may run the other way)
    or at the same distance from the anchor (within a unit) and turned by at
    most the model's smooth tolerance (5717/65536 of the length).  Answers
    the largest turn in degrees, or None."""
    pen_triples = [t for contour in pens for t in contour]
    worst = 0.0
    for contour in ours:
        for i, a, o in contour:
            match = min(pen_triples, key=lambda t: math.hypot(t[1][0] - a[0], t[1][1] - a[1]))
            if math.hypot(match[1][0] - a[0], match[1][1] - a[1]) > TOLERANCE:
                return None
            for c in (i, o):
                best = None
                for d in (match[0], match[2]):
                    if math.hypot(c[0] - d[0], c[1] - d[1]) <= TOLERANCE:
                        best = 0.0
                        break
                    lc = math.hypot(c[0] - a[0], c[1] - a[1])
                    ld = math.hypot(d[0] - match[1][0], d[1] - match[1][1])
                    if lc == 0 or ld == 0 or abs(lc - ld) > TOLERANCE:
                        continue
                    cross = (c[0] - a[0]) * (d[1] - match[1][1]) - (c[1] - a[1]) * (d[0] - match[1][0])
                    dot = (c[0] - a[0]) * (d[0] - match[1][0]) + (c[1] - a[1]) * (d[1] - match[1][1])
                    turn = math.degrees(abs(math.atan2(cross, dot)))
                    if turn <= math.degrees(math.atan(5717 / 65536)) + 0.05:
                        best = turn if best is None else min(best, turn)
                if best is None:
                    return None
                worst = max(worst, best)
    return worst


def write_pen(path, drawings):
    with open(path, "w") as out:
        for name, (width, contours) in drawings.items():
            out.write("G %s %r\n" % (name, width))
            for contour in contours:
                out.write("C\n")
                for i, a, o in contour:
                    out.write("P %r %r %r %r %r %r\n" % (i[0], i[1], a[0], a[1], o[0], o[1]))


def main():
    font = TTFont(sys.argv[1])
    glyph_set = font.getGlyphSet()
    hmtx = font["hmtx"]
    first_count = None
    for at in range(2, len(sys.argv), 4):
        dump = read_dump(sys.argv[at])
        angle, scale, widths = (float(v) for v in sys.argv[at + 1:at + 4])
        transform = Transform().scale(scale).rotate(math.radians(angle))
        if first_count is None:
            first_count = len(dump)
        drawings, within = {}, 0
        for name, glyph in sorted(dump.items()):
            if name not in glyph_set:
                print("FAIL %s: not in the source" % name)
                continue
            contours = pen_contours(glyph_set, name, transform)
            width = hmtx[name][0] * widths
            drawings[name] = (width, contours)
            if abs(glyph["width"] - width) > 0.01:
                print("FAIL %s (rotate %g, scale %g): width %.3f, the source's %d x %g is %.3f"
                      % (name, angle, scale, glyph["width"], hmtx[name][0], widths, width))
            if len(glyph["contours"]) != len(contours):
                print("FAIL %s (rotate %g, scale %g): %d contours, the pen draws %d"
                      % (name, angle, scale, len(glyph["contours"]), len(contours)))
                continue
            want, got = points_of(contours), points_of(glyph["contours"])
            d = max(farthest(got, want), farthest(want, got)) if want or got else 0.0
            if d <= TOLERANCE:
                within += 1
                continue
            turn = turned_controls(glyph["contours"], contours)
            if turn is None:
                print("FAIL %s (rotate %g, scale %g): a point %.3f units from the other drawing's"
                      % (name, angle, scale, d))
            else:
                print("NEAR %s %.3f %.2f" % (name, d, turn))
        write_pen(sys.argv[at] + ".pen", drawings)
        print("%s: %d glyphs, %d within a unit" % (sys.argv[at], len(dump), within))
    print("compared %d glyphs" % first_count)


main()
