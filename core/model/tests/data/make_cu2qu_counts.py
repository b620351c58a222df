#!/usr/bin/python3
"""Piece counts of fontTools' cu2qu for every segment of the cubic fixture,
for the quadratic conversion tests.

Run once, with the Debian fontTools (not another interpreter):

    /usr/bin/python3 make_cu2qu_counts.py nimbus_sans_cubics.txt \
        nimbus_sans_cu2qu.txt

Output: comment lines starting with "#", then one line per segment of the
fixture, in its order: the number of quadratic pieces that
fontTools.cu2qu.curve_to_quadratic needs within 2 font units (0.25 units of
the editor's 125-unit em for this 1000-unit font).
"""

import sys

from fontTools.cu2qu import curve_to_quadratic


def main():
    source, target = sys.argv[1], sys.argv[2]
    counts = []
    with open(source) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            v = [float(x) for x in line.split()]
            curve = [(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])]
            quad = curve_to_quadratic(curve, 2.0)
            counts.append(len(quad) - 2)
    with open(target, "w") as out:
        out.write("# fontTools.cu2qu pieces per segment of nimbus_sans_cubics.txt, max_err 2.0\n")
        out.write("# %d segments, %d pieces\n" % (len(counts), sum(counts)))
        for c in counts:
            out.write("%d\n" % c)


if __name__ == "__main__":
    main()
