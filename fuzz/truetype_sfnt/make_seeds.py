#!/usr/bin/python3
"""Writes the seeds of the sfnt fuzz target: two tiny subsets of installed
fonts (TrueType and CFF outlines, made with fontTools' subsetter), a
collection of both, and small hand-made files that show the container's
edge cases (raw and dropped tags, repeated tags, damaged entries)."""
import io
import os
import struct

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
FONTS = {
    "dejavu_subset.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "nimbus_subset.otf": "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
}


def subset_bytes(path):
    font = TTFont(path)
    options = subset.Options()
    options.layout_features = ["kern", "liga"]
    sub = subset.Subsetter(options)
    sub.populate(text="Af")
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def sfnt(tables, num=None):
    """tables: (tag, bytes, offset or None, length or None) in directory order."""
    n = len(tables)
    head = struct.pack(">IHHHH", 0x00010000, n if num is None else num, 0, 0, 0)
    data = b""
    base = 12 + 16 * n
    entries = b""
    for tag, body, offset, length in tables:
        place = base + len(data)
        data += body + b"\0" * (-len(body) % 4)
        entries += tag + struct.pack(">III", 0, place if offset is None else offset,
                                     len(body) if length is None else length)
    return head + entries + data


def collection(fonts):
    header = b"ttcf" + struct.pack(">II", 0x00010000, len(fonts))
    offset = len(header) + 4 * len(fonts)
    out = b""
    offsets = []
    for font in fonts:
        offsets.append(offset + len(out))
        out += relocate(font, offset + len(out))
        out += b"\0" * (-len(out) % 4)
    return header + b"".join(struct.pack(">I", o) for o in offsets) + out


def relocate(font, base):
    n = struct.unpack(">H", font[4:6])[0]
    b = bytearray(font)
    for i in range(n):
        at = 12 + 16 * i + 8
        b[at:at + 4] = struct.pack(">I", struct.unpack(">I", font[at:at + 4])[0] + base)
    return bytes(b)


def main():
    os.makedirs(HERE, exist_ok=True)
    subsets = {}
    for name, path in FONTS.items():
        subsets[name] = subset_bytes(path)
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(subsets[name])
    with open(os.path.join(HERE, "two_members.ttc"), "wb") as f:
        f.write(collection(list(subsets.values())))
    small = {
        "raw_and_dropped_tags": sfnt([(b"head", bytes(54), None, None), (b"maxp", bytes(6), None, None),
                                      (b"GSUB", b"gsub-bytes", None, None), (b";wrk", b"x", None, None),
                                      (b"bdat", b"bits", None, None), (b"maxp", b"second", None, None)]),
        "damaged_entries": sfnt([(b"maxp", bytes(6), None, None), (b"aaaa", b"abc", 0xFFFFFFF0, 0x20),
                                 (b"bbbb", b"def", 12, 0xFFFFFFFF), (b"cccc", b"ghi", 4000, 8)]),
        "no_maxp": sfnt([(b"head", bytes(54), None, None)]),
        "too_many_tables": sfnt([(b"maxp", bytes(6), None, None)], num=1025),
    }
    for name, data in small.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
