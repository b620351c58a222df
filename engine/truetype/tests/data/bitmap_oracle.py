#!/usr/bin/python3
"""fontTools as the oracle of the embedded-bitmap tests.

  bitmap_oracle.py FONT OUT
      writes to OUT one line per glyph image of every strike:
        B ppemY bitDepth gid height width bearingX bearingY advance rows
      rows: each row's bytes in hex (byte-aligned, padding bits 0),
      joined by ".".
"""
import sys

from fontTools.ttLib import TTFont


def main(path, out):
    f = TTFont(path)
    lines = []
    eblc, ebdt = f["EBLC"], f["EBDT"]
    for strike, data in zip(eblc.strikes, ebdt.strikeData):
        size = strike.bitmapSizeTable
        shared = {}
        for sub in strike.indexSubTables:
            metrics = getattr(sub, "metrics", None)
            for name in sub.names:
                shared[name] = metrics
        for name, glyph in data.items():
            metrics = getattr(glyph, "metrics", None) or shared.get(name)
            if metrics is None:
                continue
            rows = []
            width_bits = metrics.width * size.bitDepth
            n = (width_bits + 7) // 8
            fmt = int(type(glyph).__name__.rsplit("_", 1)[1])
            glyph.ensureDecompiled() if hasattr(glyph, "ensureDecompiled") else None
            image = bytes(glyph.imageData)
            bits = len(image) * 8
            for r in range(metrics.height):
                if fmt in (1, 6):
                    row = bytearray(image[r * n:(r + 1) * n].ljust(n, b"\0"))
                else:
                    row = bytearray(n)
                    for b in range(width_bits):
                        at = r * width_bits + b
                        if at < bits and image[at // 8] >> (7 - at % 8) & 1:
                            row[b // 8] |= 0x80 >> (b % 8)
                extra = n * 8 - width_bits
                if extra and row:
                    row[-1] &= (0xFF << extra) & 0xFF
                rows.append(row.hex())
            lines.append("B %d %d %d %d %d %d %d %d %s" % (
                size.ppemY, size.bitDepth, f.getGlyphID(name), metrics.height, metrics.width,
                getattr(metrics, "horiBearingX", getattr(metrics, "BearingX", 0)),
                getattr(metrics, "horiBearingY", getattr(metrics, "BearingY", 0)),
                getattr(metrics, "horiAdvance", getattr(metrics, "Advance", 0)), ".".join(rows) or "-"))
    lines.sort(key=lambda l: tuple(int(v) for v in l.split()[1:4]))
    with open(out, "w") as o:
        o.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
