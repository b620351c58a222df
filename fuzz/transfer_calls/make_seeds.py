"""Writes the seeds of the transfer_calls fuzzer: small call streams in the
fuzzer's encoding (operation byte, then arguments).  Run from this folder."""
import struct


def text(s):
    return bytes([len(s)]) + bytes((ord(c) - ord('A')) for c in s)


def small(v):
    if -32 <= v < 96:
        return bytes([v + 32])
    return bytes([0x80]) + struct.pack("<i", v)


def call(op, *args):
    return bytes([op]) + b"".join(args)


glyph_a = (call(7, text("A"), bytes([1]), small(1), small(60), small(0), small(0)) +
           call(10, small(0), small(0), bytes([0])) + call(11, small(50), small(0)) +
           call(11, small(50), small(70)) + call(13) + call(14, small(0), small(20)) + call(8))
glyph_b = (call(7, text("B"), bytes([2]), small(2), small(1), small(60), small(0), small(0)) +
           call(20, small(0), small(5), small(5), bytes([0])) + call(21, text("A"), small(5), small(5)) +
           call(21, text("B"), small(0), small(0)) + call(8))
header = call(0, text("F")) + call(3, bytes([1]), small(1000 - 1000 + 64)) + call(6, small(3))
seeds = {
    "two_glyphs": header + glyph_a + glyph_b + call(22, small(0), small(1), small(-20)) +
                  call(23, text("B"), text("A"), small(-5)) + call(1),
    "image_strides": header + call(7, text("C"), bytes([0]), small(60), small(0), small(0)) +
                     call(18, small(10), small(2), small(4), bytes([8]), b"\x81\x40\xee\xee\x7f\xc0\xee\xee",
                          small(12), small(0), bytes([1]), small(0), small(7)) + call(8) + call(1),
    "unended": header + call(7, text("D"), bytes([0]), small(1), small(0), small(0)) + call(10, small(1), small(1), bytes([1])) + call(1),
}
for name, data in seeds.items():
    with open("seeds/" + name, "wb") as f:
        f.write(data)
