#!/usr/bin/python3
"""Writes the seeds of the autohint_outline fuzz target: an "l", an "o" of
cubic curves, a quadratic "o", hostile coordinates and an empty outline."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'seeds')
os.makedirs(here, exist_ok=True)


def header(em, flags, zones):
    out = struct.pack('>hhB', em, flags, len(zones))
    for p, e in zones:
        out += struct.pack('>hh', p, e)
    return out


def node(kind, *pts):
    out = bytes([kind])
    for x, y in pts:
        out += struct.pack('>hh', x, y)
    return out


zones = [(-15, 15), (715, -15)]
seeds = {
    'l': header(1000, 0x2A04, zones) + node(0, (50, 0)) + node(1, (130, 0)) + node(1, (130, 700)) + node(1, (50, 700)),
    'cubic_o': header(1000, 0x0A04, zones) + node(0, (300, 0)) + node(3, (500, 350), (410, 0), (500, 160)) +
    node(3, (300, 700), (500, 540), (410, 700)) + node(3, (100, 350), (190, 700), (100, 540)) +
    node(3, (300, 0), (100, 160), (190, 0)),
    'quadratic_o': header(2048, 0x3304, zones) + node(0, (300, 0)) + node(2, (100, 0)) + node(1, (100, 350)) +
    node(2, (100, 700)) + node(1, (300, 700)) + node(2, (500, 700)) + node(1, (500, 350)) + node(2, (500, 0)),
    'hostile': header(-5, 0x7FFF, [(32767, -32768)] * 30) + node(0x80, (-32768, -32768)) + node(1, (32767, 32767)) +
    node(1, (32767, 32767)) + node(3, (0, 0), (0, 0), (0, 0)),
    'empty': header(1000, 0, []),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
