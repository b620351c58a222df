#!/usr/bin/python3
"""Reads the stem hints of a Type 1 font from t1disasm's text and prints,
per glyph, the stems and the hint-replacement program the glyph model
stores, with the overlap answers worked out here by a direct interval test:

  G <name>                      a glyph with stems
  H <position> <width>          its horizontal stems (index = order), then
  V <position> <width>          its vertical stems
  R <kind> <index>              program entries (kind 1 horizontal, 2
                                vertical, 255 a group starting at a node)
  O <with program> <without>    1 when stems of one direction that apply
                                together overlap (closed intervals)

With --instance NAME it prints instead a two-master glyph made of that glyph
(master 0) and a copy scaled by 1.1 in x and 0.95 in y (master 1), with
hints, a guide, an anchor, a component and a kerning pair, followed by the
values expected of its instances: lines starting "1" for master 1 and "B"
for the blend with weights 0.5/0.5 (RoundHalfDown: halves go down).

Run: t1_hints_oracle.py <t1disasm> <font.t1> [--instance NAME]"""
import math
import re
import subprocess
import sys


def parse_blocks(text):
    subrs, glyphs = {}, {}
    in_chars = False
    target = None
    for line in text.splitlines():
        if "/CharStrings" in line:
            in_chars = True
            continue
        if target is None:
            m = re.match(r"^dup (\d+) \{", line) if not in_chars else re.match(r"^/(\S+) \{", line)
            if m:
                key = m.group(1)
                target = (subrs if not in_chars else glyphs).setdefault(int(key) if not in_chars else key, [])
            continue
        if line.strip().startswith("}"):
            target = None
            continue
        target.extend(line.split())
    return subrs, glyphs


class Glyph:
    def __init__(self):
        self.width = 0
        self.sb = (0, 0)
        self.stems = {1: [], 2: []}     # unique (position, width) per kind
        self.groups = [[]]              # [(kind, index)], first group without a start
        self.starts = []                # node index of each later group
        self.nodes = []                 # (kind, [(x, y) end, c1, c2])


def run(name, subrs, glyphs):
    g = Glyph()
    stack, ps = [], []
    pt = [0, 0]

    def stem(kind, pos, w):
        key = (pos, w)
        if key not in g.stems[kind]:
            g.stems[kind].append(key)
        entry = (kind, g.stems[kind].index(key))
        if entry not in g.groups[-1]:
            g.groups[-1].append(entry)

    def node(kind, *pts):
        g.nodes.append((kind, list(pts)))

    def line(dx, dy):
        pt[0] += dx
        pt[1] += dy
        node("line", tuple(pt))

    def curve(d):
        c1 = (pt[0] + d[0], pt[1] + d[1])
        c2 = (c1[0] + d[2], c1[1] + d[3])
        end = (c2[0] + d[4], c2[1] + d[5])
        pt[0], pt[1] = end
        node("curve", end, c1, c2)

    def execute(tokens):
        for t in tokens:
            if re.match(r"^-?\d+$", t):
                stack.append(int(t))
                continue
            a = stack
            if t == "hsbw":
                g.sb = (a[0], 0)
                g.width = a[1]
                pt[0], pt[1] = a[0], 0
            elif t == "sbw":
                g.sb = (a[0], a[1])
                g.width = a[2]
                pt[0], pt[1] = a[0], a[1]
            elif t == "hstem":
                stem(1, g.sb[1] + a[0], a[1])
            elif t == "vstem":
                stem(2, g.sb[0] + a[0], a[1])
            elif t == "hstem3":
                for i in range(0, 6, 2):
                    stem(1, g.sb[1] + a[i], a[i + 1])
            elif t == "vstem3":
                for i in range(0, 6, 2):
                    stem(2, g.sb[0] + a[i], a[i + 1])
            elif t == "rmoveto":
                pt[0] += a[0]
                pt[1] += a[1]
                node("move", tuple(pt))
            elif t == "hmoveto":
                pt[0] += a[0]
                node("move", tuple(pt))
            elif t == "vmoveto":
                pt[1] += a[0]
                node("move", tuple(pt))
            elif t == "rlineto":
                line(a[0], a[1])
            elif t == "hlineto":
                line(a[0], 0)
            elif t == "vlineto":
                line(0, a[0])
            elif t == "rrcurveto":
                curve(a[:6])
            elif t == "hvcurveto":
                curve([a[0], 0, a[1], a[2], 0, a[3]])
            elif t == "vhcurveto":
                curve([0, a[0], a[1], a[2], a[3], 0])
            elif t == "callsubr":
                n = stack.pop()
                execute(subrs[n])
                continue
            elif t == "callothersubr":
                other, count = stack.pop(), stack.pop()
                args = [stack.pop() for _ in range(count)]
                if other == 3:  # hint replacement: a new group starts here
                    g.groups.append([])
                    g.starts.append(len(g.nodes))
                ps.extend(args)
                continue
            elif t == "pop":
                stack.append(ps.pop())
                continue
            elif t == "return":
                return
            elif t in ("closepath", "endchar", "dotsection", "setcurrentpoint"):
                pass
            else:
                raise SystemExit("unknown operator %s in %s" % (t, name))
            stack.clear()

    execute(glyphs[name])
    # A group start at the very beginning (before any node) only restates
    # the first group: merge it.
    while g.starts and g.starts[0] == 0 and not g.groups[0]:
        g.groups.pop(0)
        g.starts.pop(0)
    return g


def program(g):
    if not g.starts:
        return []
    out = list(g.groups[0])
    for start, group in zip(g.starts, g.groups[1:]):
        out.append((255, start))
        out.extend(group)
    return out


def overlaps(a, b):
    a0, a1 = sorted((a[0], a[0] + a[1]))
    b0, b1 = sorted((b[0], b[0] + b[1]))
    return a0 <= b1 and b0 <= a1


def any_overlap(stems):
    return any(overlaps(stems[i], stems[j]) for i in range(len(stems)) for j in range(i))


def overlap_by_group(g):
    groups = [g.groups[0]] + g.groups[1:] if g.starts else [[(k, i) for k in (1, 2) for i in range(len(g.stems[k]))]]
    for group in groups:
        for kind in (1, 2):
            if any_overlap([g.stems[kind][i] for k, i in group if k == kind]):
                return 1
    return 0


def rhd(x):
    return math.ceil(x - 0.5)


def instance(name, subrs, glyphs):
    g = run(name, subrs, glyphs)
    sx, sy = 1.1, 0.95
    second = lambda p: (rhd(p[0] * sx), rhd(p[1] * sy))
    half = lambda a, b: rhd(0.5 * a + 0.5 * b)
    out = []
    # Metrics: advance width and vertical origin.
    m0 = (g.width, 900)
    m1 = second(m0)
    out.append(("M", m0 + m1))
    for kind, pts in g.nodes:
        out.append(("N", (kind,) + tuple(v for p in pts for v in p) + tuple(v for p in pts for v in second(p))))
    rows = []
    for kind, tag, scale in ((1, "H", sy), (2, "V", sx)):
        for pos, w in g.stems[kind]:
            p1 = rhd(pos * scale)
            w1 = rhd((pos + w) * scale) - p1
            rows.append((tag, (pos, w, p1, w1)))
    out.extend(rows)
    for entry in program(g):
        out.append(("R", entry))
    out.append(("GH", (500, 0, 475, 125)))                  # a guide and its slope
    out.append(("A", ("top", g.width // 2, 729) + second((g.width // 2, 729))))
    out.append(("C", (3, 10, 0, 1.0, 1.0, 11, -3, 1.1, 0.95)))
    out.append(("K", (7, -55, -61)))
    # Expected instances.
    exp1, expb = [], []
    exp1.append(("M", m1))
    expb.append(("M", (half(m0[0], m1[0]), half(m0[1], m1[1]))))
    for kind, pts in g.nodes:
        exp1.append(("N", tuple(v for p in pts for v in second(p))))
        expb.append(("N", tuple(half(a, b) for p in pts for a, b in zip(p, second(p)))))
    for tag, (p0, w0, p1, w1) in rows:
        exp1.append((tag, (p1, w1)))
        expb.append((tag, (half(p0, p1), half(w0, w1))))
    exp1.append(("GH", (475, 125)))
    expb.append(("GH", (half(500, 475), half(0, 125))))
    a0 = (g.width // 2, 729)
    a1 = second(a0)
    exp1.append(("A", a1))
    expb.append(("A", (half(a0[0], a1[0]), half(a0[1], a1[1]))))
    exp1.append(("C", (11, -3, 1.1, 0.95)))
    expb.append(("C", (half(10, 11), half(0, -3), 0.5 * 1.0 + 0.5 * 1.1, 0.5 * 1.0 + 0.5 * 0.95)))
    exp1.append(("K", (-61,)))
    expb.append(("K", (half(-55, -61),)))
    for tag, values in out:
        print(tag, *values)
    for prefix, lines in (("1", exp1), ("B", expb)):
        for tag, values in lines:
            print(prefix + tag, *values)


def main():
    text = subprocess.run([sys.argv[1], sys.argv[2]], check=True, capture_output=True, text=True).stdout
    subrs, glyphs = parse_blocks(text)
    if len(sys.argv) > 4 and sys.argv[3] == "--instance":
        instance(sys.argv[4], subrs, glyphs)
        return
    for name in glyphs:
        g = run(name, subrs, glyphs)
        if not g.stems[1] and not g.stems[2]:
            continue
        print("G", name)
        for kind, tag in ((1, "H"), (2, "V")):
            for pos, w in g.stems[kind]:
                print(tag, pos, w)
        for kind, index in program(g):
            print("R", kind, index)
        without = 1 if any(any_overlap(g.stems[k]) for k in (1, 2)) else 0
        print("O", overlap_by_group(g), without)


main()
