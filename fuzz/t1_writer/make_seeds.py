#!/usr/bin/python3
"""Writes the seeds of t1_writer_fuzzer: small fonts in the target's input
form (see t1_writer_fuzz.cpp)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from engine_stream_ints import ints  # noqa: E402


def text(s):
    b = s.encode("latin-1")
    return ints(len(b)) + b


def body(name, masters, width, points, hints=True):
    """A glyph body: a closed polygon in every master (master m shifted by
    10 m), one horizontal stem."""
    n = len(points)
    node_bytes = n * (2 + 4 * masters)
    outline = ints(masters, node_bytes, n)
    prev = [(0, 0)] * masters
    for i, (x, y) in enumerate(points):
        outline += b"\x00" if i == 0 else b"\x01"
        for m in range(masters):
            px, py = x + 10 * m, y
            outline += ints(px - prev[m][0], py - prev[m][1])
            prev[m] = (px, py)
    b = bytes([1, 9, 7, 1]) + b"\x01" + text(name) + b"\x08" + outline
    b += b"\x02" + b"".join(ints(width + 10 * m, 0) for m in range(masters))
    if hints:
        b += b"\x03" + ints(1) + b"".join(ints(0, 50) for _ in range(masters)) + ints(0, 0)
    return b + b"\x0f"


def font(flags, options, axes, glyphs, names=("Kip Font", "Kip Font Regular", "Kip", "(c) \\ test")):
    b = ints(flags, options)
    for t in list(names) + ["1.0", "Regular", "Copyright", "Kip Pref"]:
        b += text(t)
    b += ints(1000, -1200, 0, 4000000, 2, *range(20), 0x0208, 1, 1, 4, 0, 2, 2)
    b += ints(*([-20, 0, 500, 520] + [0] * 10)) + ints(*([80, 90] + [0] * 10)) + ints(*([100, 100] + [0] * 10))
    b += ints(7, 39625)
    b += ints(axes)
    for _ in range(axes):
        b += ints(3, 100, 0, 400, 500, 900, 1000)
    masters = 1 << axes
    b += ints(*([1000 // masters] * masters))
    b += ints(len(glyphs)) + b"".join(glyphs)
    return b


square = [(0, 0), (400, 0), (400, 400), (0, 400)]
seeds = {
    "single": font(0, 0, 0, [body(".notdef", 1, 250, []), body("A", 1, 500, square), body("B b", 1, 600, square)]),
    "single_full": font(4, 0x4F4, 0, [body("A", 1, 500, square), body("A", 1, 500, square)]),
    "two_masters": font(0, 0, 1, [body("A", 2, 500, square), body("B", 2, 500, square[::-1])]),
    "four_masters": font(1, 0x400, 2, [body("A", 4, 500, square)]),
}
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
