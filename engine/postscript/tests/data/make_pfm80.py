#!/usr/bin/python3
"""Writes a PFM of the older type 0x80 with Python's struct: the width table
right after the header, the extension after it, kerning pairs counted in
etmKernPairs / 4.

Usage: make_pfm80.py OUT.pfm
Codes 65 .. 67 with widths 600, 700, 800; pairs (65, 66) -50 and (66, 67) 30;
face "Old Face", PostScript name "Old-Regular", weight 700, italic.
"""
import struct
import sys

first, last = 65, 67
widths = [600, 700, 800]
pairs = [(65, 66, -50), (66, 67, 30)]
header_size = 117
width_at = header_size
ext_at = width_at + 2 * len(widths)
etm_at = ext_at + 30
face_at = etm_at + 52
face = b"Old Face\0"
ps_at = face_at + len(face)
ps = b"Old-Regular\0"
kern_at = ps_at + len(ps)
size = kern_at + 4 * len(pairs)

header = struct.pack("<HI60sHHHHhhhBBBHBHHBHHBBBBHIIII", 0x100, size, b"Old notice", 0x80, 10, 300, 300, 720, 10, 0,
                     1, 0, 0, 700, 0, 0, 0, 0x21, 650, 800, first, last, 1, 0, 0, 199, face_at, 0, 0)
assert len(header) == header_size
ext = struct.pack("<HIIIIIII", 30, etm_at, width_at, 0, kern_at, 0, ps_at, 0)
etm = [52, 240, 0, 1000, 3, 1000, 1000, 690, 480, 710, 210, -120, 700, -100, 100, 100, 110, 55, 50, 100, 25, 25,
       200, 55, 4 * len(pairs), 0]
with open(sys.argv[1], "wb") as f:
    f.write(header)
    f.write(struct.pack("<%dH" % len(widths), *widths))
    f.write(ext)
    f.write(struct.pack("<26h", *etm))
    f.write(face)
    f.write(ps)
    for l, r, v in pairs:
        f.write(struct.pack("<BBh", l, r, v))
