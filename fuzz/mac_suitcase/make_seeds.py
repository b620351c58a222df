#!/usr/bin/python3
"""Writes the seeds of the suitcase fuzz target: a MacBinary suitcase with a
family ('FOND' with associations, kerning and a style table with glyph
names), its strike ('NFNT') and a TrueType member, checked with fontTools'
macRes; and the family and the strike on their own.  The first byte of a
seed picks the reader (0 suitcase, 1 family, 2 strike).  Run from this
folder: /usr/bin/python3 make_seeds.py"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'mac_file'))
from make_seeds import check, fork, macbinary  # noqa: E402


def fond():
    assoc = [(0, 0, 300), (0, 3, 301), (12, 0, 400)]
    head = struct.pack('>HhhhhhhhIII', 0, 128, 32, 126, 3000, -1000, 410, 4000, 0, 0, 0)
    head += b'\0' * 18 + struct.pack('>HHH', 0, 0, 2) + struct.pack('>h', len(assoc) - 1)
    body = b''.join(struct.pack('>hHh', *a) for a in assoc)
    data = bytearray(head + body)
    # Offset table with one entry: the bounding boxes right after it.
    data += struct.pack('>hI', 0, 6) + struct.pack('>h', 0) + struct.pack('>Hhhhh', 0, -100, -900, 4000, 3800)
    kern_at = len(data)
    data += struct.pack('>hHh', 0, 0, 2) + struct.pack('>BBh', 65, 86, -512) + struct.pack('>BBh', 84, 111, 3)
    styl_at = len(data)
    indexes = bytearray([1] * 48)
    indexes[2] = 3
    strings = [b'Seed', b'x', bytes([4, 5]), b'-Bold', b'Italic']
    table = struct.pack('>HII', 0, 0, 0) + bytes(indexes) + struct.pack('>h', len(strings))
    table += b''.join(bytes([len(s)]) + s for s in strings)
    glyphs_at = len(table)
    table += struct.pack('>H', 1) + bytes([65, 4]) + b'Aalt'
    table = table[:2] + struct.pack('>I', glyphs_at) + table[6:]
    data += table + b'\0\0'
    struct.pack_into('>I', data, 20, kern_at)
    struct.pack_into('>I', data, 24, styl_at)
    return bytes(data)


def nfnt():
    first, last, row_words, rows = 65, 67, 2, 3
    head = struct.pack('>Hhhhhhhh', 0x9000, first, last, 10, 0, 0, 10, rows)
    strike = bytes([0xF0, 0x0F, 0xFF, 0x00] * rows)
    locations = struct.pack('>6H', 0, 4, 9, 9, 20, 32)
    ow = struct.pack('>4H', 0x0005, 0x0106, 0xFFFF, 0x0008)
    ow_words = (26 + len(strike) + len(locations) - 16) // 2
    return head + struct.pack('>Hhhhh', ow_words, 2, 1, 0, row_words) + strike + locations + ow


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    resources = [('FOND', 128, 'Seed', 0, fond()),
                 ('NFNT', 400, 'Seed 12', 0, nfnt()),
                 ('sfnt', 300, 'Seed Roman', 0, b'\0\1\0\0' + b'\0' * 8),
                 ('sfnt', 301, None, 0, b'true' + b'\0' * 8)]
    b = macbinary('Seed', 'FFIL', b'', fork(resources))
    check(b, resources)
    seeds = {'suitcase': b'\0' + b, 'family': b'\1' + fond(), 'strike': b'\2' + nfnt(),
             'family_cut': b'\1' + fond()[:70]}
    for name, data in seeds.items():
        with open(os.path.join(here, 'seeds', name + '.bin'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
