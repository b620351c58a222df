"""The engine byte stream's number form, for the seed scripts of the engine
fuzz targets: one byte for -107..107, two for up to +-1131, else 0xFF and a
big-endian 32-bit value."""
import struct


def enc(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        w = v - 108
        return bytes([247 + (w >> 8), w & 0xFF])
    if -1131 <= v <= -108:
        w = -v - 108
        return bytes([251 + (w >> 8), w & 0xFF])
    return b"\xff" + struct.pack(">i", v)


def ints(*vs):
    return b"".join(enc(v) for v in vs)
