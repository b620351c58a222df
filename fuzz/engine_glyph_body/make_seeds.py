#!/usr/bin/python3
"""Writes the seeds of engine_glyph_body_fuzzer: the bodies and items of the
glyph body tests, each behind its reader byte."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from engine_stream_ints import enc, ints  # noqa: E402


def outline():
    # One master, a move and two lines: kind bytes 0 and 1, deltas.
    return ints(1, 18, 3) + b"\x00" + ints(0, 0) + b"\x01" + ints(100, 0) + b"\x01" + ints(0, 100)


def ttdata():
    b = b"\x29" + ints(0, 0, 0, 0, 1, 0, 0, 100, 100)
    b += b"\x2a" + ints(1, 2, 3) + ints(0, 0) + b"\x01" + ints(100, 0) + b"\x01" + ints(0, 100) + b"\x00"
    b += b"\x2b" + ints(2) + b"\xb0\x01" + b"\x2c" + ints(1) + b"\xff" + b"\x28"
    return b


def program():
    return bytes([0x8C, 0x08, 0x8E, 0x8C, 0x8B, 0x8B, 0x8B])


def body():
    b = bytes([1, 9, 7, 1]) + b"\x01" + ints(3) + b"amp" + b"\x08" + outline() + b"\x02" + ints(500, 0)
    b += b"\x03" + ints(1, 10, 50, 0, 1, 255, 0)  # hints: one row, no vertical rows, a group start
    b += b"\x04" + ints(0, 1, 300, 0)  # guides: one vertical
    b += b"\x05" + ints(1, 7, 10, 20) + struct.pack("<dd", 1.0, 0.5)
    b += b"\x06" + ints(2, 3, -40, 4, 12) + b"\x0b" + ints(1, 9, 5)
    b += b"\x09" + ttdata() + b"\x0a" + ints(len(program())) + program() + b"\x0f"
    return b


def strikes():
    # One 8 x 2 strike: rows of 2 bytes, packed as one repeat record.
    return ints(1, 12, 0, 9, 7, 0) + ints(8, 2, 2) + bytes([0xFD, 0x55])


def background():
    return ints(0, 0, 700, 700) + ints(16, 3, 2) + bytes([0xFB, 0xAA])


seeds = {
    "body": b"\x00" + body(),
    "body_minimal": b"\x00" + bytes([1, 9, 7, 1, 1]) + ints(0) + b"\x08" + outline() + b"\x02" + ints(0, 0) + b"\x0f",
    "body_program_negative": b"\x00" + bytes([1, 9, 7, 1]) + b"\x0a" + ints(-5) + b"\x0f",
    "ttdata": b"\x01" + ttdata(),
    "strikes": b"\x02" + strikes(),
    "background": b"\x03" + background(),
    "program": b"\x04" + program(),
}
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
