#!/usr/bin/python3
"""Writes the seeds of the stream fuzz target: operation sequences (three
bytes each: kind and size flag, then a 16-bit amount) with mostly small
transfers, a mix, and mostly transfers larger than the 64 KiB buffer."""
import os
import random

random.seed(30)
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(HERE, exist_ok=True)
for name, count, large in (("small_moves", 300, 0.0), ("mixed", 200, 0.15), ("large_transfers", 60, 0.6)):
    ops = bytearray()
    for _ in range(count):
        first = random.randrange(128)
        if random.random() < large:
            first |= 0x80
        ops += bytes([first, random.randrange(256), random.randrange(256)])
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(ops)
