#!/usr/bin/python3
"""Checks a font the library rewrote against its source, with fontTools.

  check_rewritten.py SOURCE WRITTEN

The written font must load with every checksum checked, hold an 'EPAR'
table, keep every other table of the source byte for byte ('head' but for
its checkSumAdjustment) and sum to 0xB1B0AFBA as a whole.  Prints "ok", or
the first difference and exits 1.
"""
import struct
import sys

from fontTools.ttLib import TTFont


def whole_sum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def main(source_path, written_path):
    source = TTFont(source_path, lazy=True)
    written = TTFont(written_path, checkChecksums=2, lazy=True)
    if "EPAR" not in written.reader:
        return "no EPAR table"
    source_tags = set(source.reader.keys()) - {"EPAR"}
    written_tags = set(written.reader.keys()) - {"EPAR"}
    if source_tags != written_tags:
        return "tables differ: %s" % sorted(source_tags ^ written_tags)
    for tag in sorted(source_tags):
        a = source.reader[tag]
        b = written.reader[tag]
        if tag == "head":
            a = a[:8] + b"\0\0\0\0" + a[12:]
            b = b[:8] + b"\0\0\0\0" + b[12:]
        if a != b:
            return "table %s differs" % tag
    with open(written_path, "rb") as f:
        total = whole_sum(f.read())
    if total != 0xB1B0AFBA:
        return "whole-file checksum is %08X" % total
    return None


if __name__ == "__main__":
    problem = main(sys.argv[1], sys.argv[2])
    print(problem or "ok")
    sys.exit(1 if problem else 0)
