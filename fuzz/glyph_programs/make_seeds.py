#!/usr/bin/python3
"""Writes the seeds of glyph_programs_fuzzer: each 'glyf' entry seed of
glyf_entry_fuzzer behind a header giving options, a small CVT, its group
bounds and three hints.  Run from the repository; the seeds are committed.
"""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
ENTRIES = HERE.parent / "glyf_entry" / "seeds"

cvt = [0, 700, 80, 84, 60, 5000]
header = bytes([0x25, len(cvt)]) + b"".join(struct.pack(">h", v) for v in cvt)
header += bytes([1, 2, 4, 5, 5, 6, 6])  # bounds B1..B7
hints = [(0, 50, 130), (1, 0, 80), (2, 40, 60)]
header += bytes([len(hints)]) + b"".join(struct.pack(">Bhh", *h) for h in hints)
(HERE / "seeds").mkdir(exist_ok=True)
for entry in sorted(ENTRIES.iterdir()):
    (HERE / "seeds" / entry.name).write_bytes(header + entry.read_bytes()[2:])
    # Options without glyph programs, and the CVT indexes past 255.
    (HERE / "seeds" / (entry.name + "_scan_only")).write_bytes(bytes([0x08]) + header[1:] + entry.read_bytes()[2:])
wide = bytes([0x21, 255]) + b"\x00\x0a" * 255 + bytes([200, 250, 252, 253, 254, 255, 255]) + bytes([0])
(HERE / "seeds" / "wide_cvt").write_bytes(wide + (ENTRIES / "DejaVuSans_A").read_bytes()[2:])
(HERE / "seeds" / "stream_form").write_bytes(bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + b"\x00\x03\xb0\x01\x2b")
