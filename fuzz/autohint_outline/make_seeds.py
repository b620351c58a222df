#!/usr/bin/python3
# Writes the seeds of autohint_outline_fuzzer: a few outlines (a bar, an n,
# a B with overlapping stems, a quadratic bowl, a flagged contour) and a
# hinted outline text after the 0xFF 0xFF mark.
import os, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'seeds')
os.makedirs(here, exist_ok=True)

def rec(kind, x, y):
    return bytes([kind]) + struct.pack('>hh', x, y)

def contour(points, off=()):
    out = rec(0, *points[0])
    for i, p in enumerate(points[1:], 1):
        out += rec(3 if i in off else 1, *p)
    return out

seeds = {
    'bar': bytes([0x3F, 10, 62]) + contour([(50, 0), (130, 0), (130, 700), (50, 700)]),
    'n': bytes([0x05, 10, 62]) + contour([(50, 0), (130, 0), (130, 500), (50, 500)]) +
         contour([(400, 0), (480, 0), (480, 500), (400, 500)]),
    'b_shape': bytes([0x3F, 10, 62]) + contour([(0, 300), (0, 0), (300, 0), (300, 80), (200, 80), (200, 60),
                                                (400, 60), (400, 140), (100, 140), (100, 300)]),
    'bowl': bytes([0x08, 20, 127]) + contour([(50, 0), (50, 700), (90, 720), (130, 700), (130, 0)], off=(2,)),
    'flagged': bytes([0x00, 0, 62]) + bytes([0x80]) + struct.pack('>hh', 0, 0) + rec(1, 100, 0) + rec(1, 100, 100),
    'curve': bytes([0x3F, 255, 255]) + rec(0, 0, 0) + rec(2, 0, 55) + rec(2, 45, 100) + rec(2, 100, 100) +
             rec(1, 32767, -32767),
    'sets': bytes([0, 10, 62]) + contour([(0, 0), (300, 0), (300, 80), (0, 80)]) + b'\xff\xff' +
            b'0 80 rb\nsc\n0 0 mt\nbeginsubr snc\n60 80 rb\nendsubr enc\nnewcolors\n300 0 dt\ncp\ned\n',
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
