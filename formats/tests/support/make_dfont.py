#!/usr/bin/python3
"""Writes Macintosh resource files with 'sfnt' resources for the MacFMRW tests.

make_dfont.py three OUT.dfont SANS SERIF MONO
    Three 'sfnt' resources (ids 128, 129, 130) named "DejaVu Sans", "Same",
    "Same": each font subset to "ABC" with fontTools.  The file is read back
    with fontTools' macRes.ResourceReader and each member with
    TTFont(res_name_or_index=n); prints one line per member:
    <index> <resource name> <unitsPerEm> <family name (ID 1) as hex> <glyphs>
make_dfont.py fontforge OUT.dfont FONT
    The resource file FontForge writes from FONT (one 'sfnt'); prints the
    members as above.
"""
import io
import struct
import sys

from fontTools import subset
from fontTools.misc.macRes import ResourceReader
from fontTools.ttLib import TTFont


def subset_bytes(path):
    font = TTFont(path)
    options = subset.Options()
    options.name_IDs = ["*"]
    sub = subset.Subsetter(options)
    sub.populate(text="ABC")
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def resource_file(members):
    """members: (id, name or None, bytes)."""
    data = b""
    offsets = []
    for _, _, body in members:
        offsets.append(len(data))
        data += struct.pack(">I", len(body)) + body
    names = b""
    name_offsets = []
    for _, name, _ in members:
        if name is None:
            name_offsets.append(0xFFFF)
        else:
            name_offsets.append(len(names))
            raw = name.encode("mac_roman")
            names += bytes([len(raw)]) + raw
    # Type list: count-1, one entry, then the references.
    type_list = struct.pack(">H", 0) + struct.pack(">4sHH", b"sfnt", len(members) - 1, 2 + 8)
    refs = b""
    for (rid, _, _), noff, doff in zip(members, name_offsets, offsets):
        refs += struct.pack(">hHI", rid, noff, doff & 0xFFFFFF) + b"\0\0\0\0"
    map_header_len = 28
    type_list_offset = map_header_len
    name_list_offset = type_list_offset + len(type_list) + len(refs)
    data_offset = 256
    map_body = type_list + refs + names
    map_offset = data_offset + len(data)
    map_len = map_header_len + len(map_body)
    header = struct.pack(">IIII", data_offset, map_offset, len(data), map_len)
    map_head = header + b"\0" * 4 + b"\0\0" + struct.pack(">HHH", 0, type_list_offset, name_list_offset)
    return header + b"\0" * (data_offset - 16) + data + map_head + map_body


def report(path):
    reader = ResourceReader(path)
    names = [r.name for r in reader.get("sfnt")]
    reader.close()
    for i, name in enumerate(names):
        font = TTFont(path, res_name_or_index=i + 1)
        family = font["name"].getDebugName(1) or ""
        print(i, (name or "-").encode().hex(), font["head"].unitsPerEm,
              family.encode().hex(), len(font.getGlyphOrder()))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "three":
        sans, serif, mono = sys.argv[3:6]
        members = [(128, "DejaVu Sans", subset_bytes(sans)), (129, "Same", subset_bytes(serif)),
                   (130, "Same", subset_bytes(mono))]
        with open(out, "wb") as f:
            f.write(resource_file(members))
    else:
        import fontforge
        font = fontforge.open(sys.argv[3])
        font.generate(out)
        font.close()
    report(out)


if __name__ == "__main__":
    main()
