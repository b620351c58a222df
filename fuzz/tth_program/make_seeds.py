#!/usr/bin/python3
"""Writes the seeds of tth_program_fuzzer: an em (two bytes), a size byte,
then a stored program (engine byte-stream integers)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from engine_stream_ints import ints  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def program(*commands):
    b = ints(len(commands))
    for kind, *ops in commands:
        b += bytes([kind]) + ints(*ops)
    return b + ints(0, 0, 0)


SEEDS = {
    "hand_n": b"\x08\x00\x10" + program((7, 11, 0), (3, 11, 10, 0, 0), (5, 3, 1, 0), (2, 11, 0), (1, 12, 0),
                                        (14, 6, 11, 12, -1), (21, 6, 2, 9, 12), (23, 17, 1, 10, 10)),
    "every_kind": b"\x08\x00\x30" + program((1, 0, 0), (2, 1, 0), (3, 0, 1, 0, 0), (4, 0, 1, 0, 1), (5, 2, 3, 0),
                                            (6, 2, 3, 0), (7, 4, 2), (8, 4, 3), (13, 5, 0, 1, 4), (14, 5, 0, 1, -1),
                                            (20, 6, 1, 9, 20), (21, 6, -1, 9, 20), (22, 20, 2, 9, 9),
                                            (23, 21, -2, 9, 9)),
    "hostile": b"\x00\x00\x00" + program((8, -1, 0), (1, 3, 9), (3, 0, 1, 99, 0), (21, 2, 1000, 0, 2147483647),
                                         (20, 99999, 1, 9, 9)),
    "cut_short": b"\x08\x00\x0c" + ints(2147483647) + bytes([14]) + ints(7, 1, 3) + bytes([8]) + ints(2),
    "bad_kinds": b"\x08\x00\x0c" + ints(4) + bytes([9]) + ints(1) + bytes([15]) + bytes([19]) + bytes([31]),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
