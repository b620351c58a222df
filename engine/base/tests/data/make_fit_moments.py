#!/usr/bin/python3
"""Moment sums of random segment chains, by Gauss-Legendre integration.

For the cubic fitter: a chain C(s) over the parameter s, each segment
running linearly in its own Bernstein parameter over the span the chain
gives it, has the moments

    M_k = (k + 2)(k + 3) * integral of s^(k+1) * C(s) ds,   k = 0 .. 4.

Each segment's integral is taken with 5-point Gauss-Legendre quadrature,
which is exact for the polynomials involved (degree at most 8).

Output (fit_moments.txt), one chain after another:

    chain <start x> <start y>
    C <to> x0 y0 x1 y1 x2 y2 x3 y3      a cubic segment over [previous to, to]
    L <to> x0 y0 x1 y1                  a straight segment
    M <k> <x> <y>                       the expected moment k (repr of the double)
    end

Run: python3 make_fit_moments.py > fit_moments.txt
"""
import random

NODES = [(-0.9061798459386640, 0.2369268850561891), (-0.5384693101056831, 0.4786286704993665),
         (0.0, 0.5688888888888889), (0.5384693101056831, 0.4786286704993665),
         (0.9061798459386640, 0.2369268850561891)]


def cubic_at(p, u):
    s = 1 - u
    w = (s * s * s, 3 * u * s * s, 3 * u * u * s, u * u * u)
    return tuple(sum(w[i] * p[i][c] for i in range(4)) for c in range(2))


def line_at(p, u):
    return tuple((1 - u) * p[0][c] + u * p[1][c] for c in range(2))


def moments(pieces):
    m = [[0.0, 0.0] for _ in range(5)]
    a = 0.0
    for kind, to, pts in pieces:
        h = to - a
        for x, w in NODES:
            u = (x + 1) / 2
            s = a + h * u
            pt = cubic_at(pts, u) if kind == 'C' else line_at(pts, u)
            for k in range(5):
                f = (k + 2) * (k + 3) * s ** (k + 1) * w * h / 2
                m[k][0] += f * pt[0]
                m[k][1] += f * pt[1]
        a = to
    return m


def main():
    rng = random.Random(20261214)
    for chain in range(12):
        start = (rng.randint(-2000, 2000), rng.randint(-2000, 2000))
        cur = start
        pieces = []
        to = 0.0
        for _ in range(rng.randint(1, 6)):
            to += rng.uniform(0.5, 400.0)
            if chain % 3 == 2 or rng.random() < 0.3:
                # Straight segments; some start away from the chain's end.
                p0 = cur if rng.random() < 0.7 else (rng.randint(-2000, 2000), rng.randint(-2000, 2000))
                p1 = (rng.randint(-2000, 2000), rng.randint(-2000, 2000))
                pieces.append(('L', to, (p0, p1)))
                cur = p1
            else:
                pts = (cur,) + tuple((rng.randint(-2000, 2000), rng.randint(-2000, 2000)) for _ in range(3))
                pieces.append(('C', to, pts))
                cur = pts[3]
        print('chain %d %d' % start)
        for kind, t, pts in pieces:
            print(kind, repr(t), ' '.join('%d %d' % p for p in pts))
        for k, (x, y) in enumerate(moments(pieces)):
            print('M %d %r %r' % (k, x, y))
        print('end')


main()
