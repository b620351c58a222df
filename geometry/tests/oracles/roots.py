"""Real roots by fontTools for the polynomials of a file.

Each input line is "q a b c" (quadratic) or "c a b c d" (cubic); each output
line lists the real roots fontTools' solveQuadratic / solveCubic give, in
repr() form, or is empty when there are none.
"""
import sys

from fontTools.misc.bezierTools import solveCubic, solveQuadratic


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            coeffs = [float(v) for v in parts[1:]]
            if parts[0] == "q":
                roots = solveQuadratic(*coeffs)
            else:
                roots = solveCubic(*coeffs)
            out.append(" ".join(repr(float(r)) for r in roots))
    sys.stdout.write("\n".join(out) + "\n")


main()
