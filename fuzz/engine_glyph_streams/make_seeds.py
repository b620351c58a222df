#!/usr/bin/python3
"""Writes the seeds of engine_glyph_streams_fuzzer: the streams of the glyph
tests' round trips, each behind its reader and master-count bytes."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from engine_stream_ints import enc, ints  # noqa: E402


def string(s):
    return enc(len(s)) + s.encode()

def anchor_block():
    anchors = [("mark1", 250, 700), ("_mark1", 250, 0), ("cursive2", -5, 9)]
    b = ints(1, len(anchors))
    for name, x, y in anchors:
        b += string(name) + ints(x, -1, y, -1)
    b += ints(1, 300, -1) + ints(1, 0xBEEF)
    b += ints(len(anchors)) + ints(*[v for _ in anchors for v in (1, 0)])
    b += ints(len(anchors), 2)
    for _, x, y in anchors:
        b += ints(x, y, x + 100, y + 50)
    return b

def component():
    b = ints(12)
    for m in range(2):
        b += ints(-30 * m, 40 * m) + struct.pack("<dd", 1.0 - 0.25 * m, 1.0)
    return b

def named_point():
    return string("top") + ints(0, 0, 77, 0)

def blend():
    return ints(2, 33333333, 66666667)

def point_data():
    b = ints(3)
    for i in range(3):
        b += ints(i * 1000, -i, i)
    return b

def hints():
    b = ints(1, -300, 21, 2000, -20) + ints(1, 5, 6, 0, 0)
    b += ints(3) + bytes([1]) + ints(0) + bytes([255]) + ints(-12) + bytes([2]) + ints(70000)
    return b + ints(0, 1, 4, -1)

def guides():
    b = ints(2, 300, 0, 0, 0, 250, 0, -1, 0) + ints(1, 100, 2000, 100, 2000)
    return b + ints(2, 7) + string("A") + ints(0, 1, -1) + string("B") + ints(0)

seeds = {
    "hints": (5, 2, hints()),
    "guides": (6, 2, guides()),
    "anchor_block": (0, 2, anchor_block()),
    "component": (1, 2, component()),
    "named_point": (2, 2, named_point()),
    "blend": (3, 2, blend()),
    "point_data": (4, 2, point_data()),
    "anchor_block_truncated": (0, 2, anchor_block()[:-3]),
    "positions_17_masters": (0, 2, ints(0, 0, 0, 0, 1, 17, 1, 1)),
}
# Seeds from real fonts, through the glyph tests' fixture scripts, when the
# fonts and tools are installed: the hints of NimbusSans' B (three
# replacement groups) and the anchor block of the DejaVu Sans glyph with the
# most mark-to-base anchors.
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "glyph", "tests", "data")
NIMBUS = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

def fixture(script, *args):
    return subprocess.run(["/usr/bin/python3", os.path.join(DATA, script), *args],
                          check=True, capture_output=True, text=True).stdout.splitlines()

def real_hints(glyph):
    rows, program, current = {"H": [], "V": []}, [], None
    for line in fixture("t1_hints_oracle.py", "/usr/bin/t1disasm", NIMBUS):
        f = line.split()
        if f[0] == "G":
            current = f[1]
        elif current == glyph and f[0] in rows:
            rows[f[0]].append((int(f[1]), int(f[2])))
        elif current == glyph and f[0] == "R":
            program.append((int(f[1]), int(f[2])))
    b = b""
    for tag in "HV":
        b += ints(len(rows[tag])) + ints(*[v for row in rows[tag] for v in row])
    b += ints(len(program)) + b"".join(bytes([k]) + ints(i) for k, i in program)
    return b + ints(0, 0)

def real_anchor_block():
    anchors, classes = {}, {}
    for line in fixture("anchor_oracle.py", DEJAVU):
        f = line.split()
        if f[0] == "A":
            anchors.setdefault(int(f[1]), []).append((f[2], int(f[3]), int(f[4])))
        elif f[0] == "C":
            classes[int(f[1])] = int(f[2])
    glyph = max(anchors, key=lambda g: len(anchors[g]))
    listed = anchors[glyph]
    b = ints(classes.get(glyph, 0), len(listed))
    for name, x, y in listed:
        b += string(name) + ints(x, -1, y, -1)
    b += ints(0, 0)
    b += ints(len(listed)) + ints(*[v for _ in listed for v in (1, glyph)])
    b += ints(len(listed), 1) + ints(*[v for _, x, y in listed for v in (x, y)])
    return b

if os.path.exists(NIMBUS) and os.path.exists("/usr/bin/t1disasm"):
    seeds["real_hints_nimbus_B"] = (5, 1, real_hints("B"))
if os.path.exists(DEJAVU):
    seeds["real_anchor_block_dejavu"] = (0, 1, real_anchor_block())

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)
for name, (reader, masters, body) in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([reader, masters]) + body)
