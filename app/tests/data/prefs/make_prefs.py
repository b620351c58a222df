#!/usr/bin/python3
"""Writes a preferences file in which every big-endian number holds a
distinct value, and the list of those numbers with their memory values.

The numbers come from the file format's table, written here in its own
notation (L = 32-bit, S = 16-bit, a range with its count), independently of
the C++ tables.  Every other byte holds a pattern (offset * 7 + 3) mod 256,
so the test sees that texts and byte fields pass unchanged.  The version
text starts the file.

Run: make_prefs.py <out dir>  -> "Kipwriter 5 Prefs" and "numbers.txt"
"""
import struct
import sys

SIZE = 10788
VERSION = b"Version 5.0Version date: December 14th, 2026"

def L(a, b=None, n=1):
    return [(a + 4 * i, 4) for i in range(n)]

def S(a, b=None, n=1):
    return [(a + 2 * i, 2) for i in range(n)]

numbers = []
numbers += L(260)
numbers += L(264) + L(268) + S(272, n=7) + L(808) + S(812, n=4)
numbers += L(822) + L(826) + S(830, n=7)
numbers += L(1380)
numbers += S(1648) + S(1650) + L(1652)
numbers += S(1656) + S(1658)
numbers += L(1660) + L(1664) + L(1668) + S(1672) + S(1674) + S(1676)
numbers += L(1678, n=6)
numbers += S(1702, n=12)
numbers += S(1740)
numbers += S(1746) + S(2008)
numbers += L(2012) + S(2020)
numbers += S(2024) + S(2026) + S(2288, n=6)
numbers += S(2304) + L(2308)
numbers += S(2316)
# 3136 and 3140: 32-bit fields holding 16-bit values, stored as S then 00 00
numbers += L(3100) + L(3104) + S(3108, n=4) + S(3134) + [(3136, "S0"), (3140, "S0")]
numbers += L(3924) + L(3928) + L(3932)
numbers += S(3936, n=8)
numbers += L(4214)
numbers += S(4218, n=9) + L(4236) + L(4240)
numbers += S(4774, n=8) + S(4790)
for i in range(4):
    base = 4794 + 60 * i
    numbers += S(base) + S(base + 2) + S(base + 4) + L(base + 6, n=13) + S(base + 58)
numbers += S(5034)
numbers += L(5036, n=4) + S(5052) + S(5054)
numbers += L(7104, n=4)
numbers += S(7128, n=180)
numbers += S(10728, n=15)

block = bytearray(((i * 7 + 3) & 0xFF) for i in range(SIZE))
block[0:260] = VERSION + bytes(260 - len(VERSION))
# the bytes that may hold a secret are never written: zero in a saved file
block[3664:3924] = bytes(260)
out = []
for k, (offset, width) in enumerate(numbers):
    if width == 4:
        value = 0x01020304 + k * 0x01010101 & 0xFFFFFFFF
        block[offset:offset + 4] = struct.pack(">I", value)
        out.append((offset, 4, value))
    elif width == 2:
        value = (0x0102 + k * 0x0101) & 0xFFFF
        block[offset:offset + 2] = struct.pack(">H", value)
        out.append((offset, 2, value))
    else:
        value = (0x0102 + k * 0x0101) & 0xFFFF
        block[offset:offset + 4] = struct.pack(">H", value) + b"\0\0"
        out.append((offset, 4, value))

assert len(block) == SIZE
folder = sys.argv[1]
with open(folder + "/Kipwriter 5 Prefs", "wb") as f:
    f.write(block)
with open(folder + "/numbers.txt", "w") as f:
    for offset, width, value in out:
        f.write("%d %d %d\n" % (offset, width, value))
