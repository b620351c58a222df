#!/usr/bin/python3
"""Writes hand-made call streams for the transfer_log_replay fuzzer."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


def small(v):
    # Values -32..95 in one byte; others as a marked 32-bit value.
    return bytes([v + 32]) if -32 <= v < 96 else b'\x80' + i32(v)


def text(s):
    return bytes([len(s)]) + s.encode()


def glyph(name, values, adv):
    return bytes([7]) + text(name) + bytes([len(values)]) + b''.join(small(v - 0x40) for v in values) + small(adv) + small(0) + small(0)


SEEDS = {
    # A whole small font: header, two glyphs with an outline, stems, a
    # component and kerning.
    'font': bytes([21]) + small(4) + bytes([0]) + text('ABC') + bytes([4, 1]) + i32(1000) + bytes([1])
    + bytes([6]) + small(3) + glyph('A', [0x41], 60) + bytes([10]) + small(0) + small(0) + bytes([0])
    + bytes([11]) + small(50) + small(0) + bytes([12]) + b''.join(small(v) for v in (60, 10, 60, 40, 50, 50))
    + bytes([13, 14]) + small(5) + small(10) + bytes([8]) + glyph('', [0x1F600], 40) + bytes([18]) + small(0)
    + small(5) + small(-5) + b'\x00\x00' + bytes([8, 19]) + small(0) + small(1) + small(-7) + bytes([1]),
    # Calls out of order: outline and glyph calls before any font.
    'out_of_order': bytes([11]) + small(1) + small(2) + bytes([13, 8, 14]) + small(1) + small(2) + bytes([1])
    + glyph('x', [], 5) + bytes([0]) + text('F') + bytes([10]) + small(1) + small(1) + bytes([0, 1]),
    # Coordinates of +-2^31 and a 64 KB name.
    'extremes': bytes([0]) + text('E') + bytes([4, 1]) + i32(16) + bytes([0]) + bytes([7, 0xFF, 3, 1]) + small(1)
    + small(-2**31) + small(2**31 - 1) + small(0) + bytes([10]) + small(-2**31) + small(2**31 - 1) + bytes([1])
    + bytes([11]) + small(2**31 - 1) + small(-2**31) + bytes([8, 1]),
    # A refused glyph count followed by glyphs.
    'refused': bytes([0]) + text('Big') + bytes([6]) + small(40000) + glyph('a', [0x61], 5) + bytes([8, 1]),
    # 65 Unicode values and a bitmap with rows shorter than its width.
    'unicode_bitmap': bytes([0]) + text('U') + bytes([6]) + small(1) + bytes([7, 1, 65, 0xFF])
    + b''.join(small(i) for i in range(65)) + small(5) + small(0) + small(0)
    + bytes([17]) + small(64) + small(4) + small(1) + bytes([4, 1, 2, 3, 4]) + small(12) + small(0) + small(0) + small(5)
    + bytes([8, 1]),
}

if __name__ == '__main__':
    os.makedirs(os.path.join(HERE, 'seeds'), exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, 'seeds', name), 'wb') as f:
            f.write(data)
