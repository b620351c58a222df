#!/usr/bin/python3
"""Writes the seeds of tt_programs_fuzzer: 16 bytes of settings (keep,
first function, cut-in, zone cut-off, maximum size, scan control, delta
base, prep and fpgm lengths, a flag), then the kept prep, fpgm and cvt."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def settings(keep, first, cut_in, cutoff, max_ppem, scan, base, prep, fpgm, flag=0):
    return struct.pack(">BHHHHBbHHB", keep, first, cut_in, cutoff, max_ppem, scan, base, prep, fpgm, flag)


SEEDS = {
    "new_font": settings(0, 0, 68, 42, 0, 255, 3, 0, 0),
    "kept": settings(1, 2, 68, 20, 100, 255, 3, 3, 8) + bytes([0xB0, 1, 0x21]) +
    bytes([0xB0, 0, 0x2C, 0x2D, 0xB0, 1, 0x2C, 0x2D]) + bytes([0, 16, 0, 32, 7]),
    "first_function_65530": settings(1, 65530, 0, 0, 0, 255, 3, 0, 1) + bytes([0x2D]),
    "kept_prep_at_cap": settings(1, 0, 0, 0, 0, 255, 3, 0, 0, 1) + bytes([0, 1]),
    "functions_beyond_count": settings(1, 0, 0, 0, 0, 255, 3, 0, 4) + bytes([0xB0, 5, 0x2C, 0x2D]),
    "delta_base_250": settings(0, 0, 0, 0, 0, 255, 83, 0, 0),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
