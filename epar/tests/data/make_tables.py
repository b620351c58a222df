#!/usr/bin/python3
"""Packs 'EPAR' tables for the library's tests, straight from the table
layout with struct, so the C++ reader and writer are checked against bytes
they did not make.

Writes, into tables/:
  <case>.epar   the table of each document below (no padding)
  manifest.txt  the documents, one line per section or text:
                  case <name>
                  section <group> <kind> <value> <number>
                  text <language> <UTF-16 code units in hex, or ->
  bad_<name>.epar  malformed tables every reader must refuse
  mini.ttf      a small sfnt (head, EPAR and an unpadded last table) with
                right checksums

Run from this folder: /usr/bin/python3 make_tables.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "tables")
ENGLISH = 1033

# (group, kind, value, number, {language: text})
P, R, I = 1, 2, 3


def every_kind_and_value():
    sections = []
    texts = [
        {ENGLISH: "Site licence", 1036: "Licence de site", 1031: "Standortlizenz"},
        {ENGLISH: "日本語のテキスト", 1041: "ライセンス"},
        {ENGLISH: "beyond the BMP: \U0001F600\U00010400", 2052: "许可证"},
        {ENGLISH: ""},
        {1025: "ترخيص", 1049: "лицензия"},
    ]
    # Every permission kind, cycling through every permission value.
    for i, value in enumerate(range(1, 30)):
        kind = i % 13 + 1
        number = [0, 1, 64000, 0xFFFFFFFF, 3][i % 5]
        sections.append((P, kind, value, number, texts[i % 5] if i % 3 == 0 else {}))
    # Every recommendation kind, cycling through every recommendation value;
    # numbers in 16.16, negative ones included.
    for i, value in enumerate(range(1, 38)):
        kind = i % 17 + 1
        number = [0, 0x8000, (-50 << 16) & 0xFFFFFFFF, 100 << 16, 6553][i % 5]
        sections.append((R, kind, value, number, texts[(i + 1) % 5] if i % 4 == 0 else {}))
    for kind in range(1, 5):
        sections.append((I, kind, 0, 0, texts[kind % 5]))
    return sections


DOCUMENTS = {
    "empty": [],
    "compression_none": [(P, 2, 2, 0, {})],
    "eula_url_abc": [(I, 1, 0, 0, {ENGLISH: "abc"})],
    "english_first": [(P, 6, 18, 0, {1036: "adresse", ENGLISH: "address"})],
    "sets_skip_textless": [
        (P, 6, 18, 0, {ENGLISH: "first"}),
        (P, 2, 2, 0, {}),
        (P, 6, 19, 0, {ENGLISH: "second"}),
    ],
    # Added in the order information, recommendation, permission: the table
    # keeps permissions, informations, recommendations.
    "group_order": [
        (I, 3, 0, 0, {ENGLISH: "https://example.com/upgrade"}),
        (R, 13, 25, 6553, {}),
        (P, 4, 28, 50, {}),
    ],
    "every_kind_and_value": every_kind_and_value(),
}


def units(text):
    data = text.encode("utf-16-be")
    return [struct.unpack(">H", data[i:i + 2])[0] for i in range(0, len(data), 2)]


def pack(sections, version=1, header_size=18):
    by_group = {g: [s for s in sections if s[0] == g] for g in (P, R, I)}
    records = by_group[P] + by_group[I] + by_group[R]
    sets = [s[4] for s in records if s[4]]
    ordered_sets = []
    for texts in sets:
        order = ([ENGLISH] if ENGLISH in texts else []) + sorted(l for l in texts if l != ENGLISH)
        ordered_sets.append([(l, texts[l]) for l in order])
    string_count = sum(len(s) for s in ordered_sets)
    body = b""
    set_index = 0
    for group, kind, value, number, texts in records:
        index = 0xFFFF
        if texts:
            index = set_index
            set_index += 1
        if group == I:
            body += struct.pack(">HH", kind, index)
        else:
            body += struct.pack(">HHIH", kind, value, number, index)
    first = 0
    for s in ordered_sets:
        body += struct.pack(">HH", len(s), first)
        first += len(s)
    offset = 0
    data = b""
    for s in ordered_sets:
        for language, text in s:
            u = units(text)
            body += struct.pack(">HHI", language, len(u), offset)
            offset += 2 * len(u)
            data += text.encode("utf-16-be")
    data_offset = 18 + len(body) if ordered_sets else 0
    header = struct.pack(">HHHHHHHI", version, header_size, len(by_group[P]), len(by_group[R]),
                         len(by_group[I]), len(ordered_sets), string_count, data_offset)
    return header + body + data


def bad_tables():
    good = pack(DOCUMENTS["eula_url_abc"])  # 40 bytes, one set, one string

    def patch(data, at, fmt, value):
        return data[:at] + struct.pack(fmt, value) + data[at + struct.calcsize(fmt):]

    lone = pack([(I, 1, 0, 0, {ENGLISH: "abc"})])
    lone = lone[:34] + struct.pack(">H", 0xD800) + lone[36:]
    return {
        "version2": patch(good, 0, ">H", 2),
        "header20": patch(good, 2, ">H", 20),
        "counts65535": patch(patch(good, 4, ">H", 0xFFFF), 8, ">H", 0xFFFF),
        "sets65535": patch(good, 10, ">H", 0xFFFF),
        "set_index_past_sets": patch(good, 20, ">H", 1),
        "set_count_past_strings": patch(good, 22, ">H", 2),
        "string_offset_past_table": patch(good, 30, ">I", 100),
        "string_length_past_table": patch(good, 28, ">H", 4),
        "data_offset_past_table": patch(good, 14, ">I", 0xFFFFFFF0),
        "lone_surrogate": lone,
        "kind0": patch(good, 18, ">H", 0),
        "cut_in_records": good[:20],
        "header_only_half": good[:10],
    }


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def mini_font():
    """head, EPAR and 'zzzz' (5 bytes, the last table, left unpadded)."""
    head = struct.pack(">IIIIHH8s8shhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 3, 1000,
                       b"\0" * 8, b"\0" * 8, 0, -200, 1000, 800, 0, 8, 2, 0, 0)
    tables = {b"EPAR": pack(DOCUMENTS["english_first"]), b"head": head, b"zzzz": b"tail!"}
    tags = sorted(tables)
    n = len(tags)
    entry_selector = n.bit_length() - 1
    search_range = 16 << entry_selector
    offset = 12 + 16 * n
    directory = b""
    body = b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data
        if tag != tags[-1]:
            body += b"\0" * (-len(data) % 4)
    font = struct.pack(">IHHHH", 0x00010000, n, search_range, entry_selector, 16 * n - search_range)
    font += directory + body
    head_at = 12 + 16 * n + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    adjustment = (0xB1B0AFBA - checksum(font)) & 0xFFFFFFFF
    return font[:head_at + 8] + struct.pack(">I", adjustment) + font[head_at + 12:]


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "manifest.txt"), "w", encoding="ascii", newline="\n") as manifest:
        for name, sections in DOCUMENTS.items():
            with open(os.path.join(OUT, name + ".epar"), "wb") as f:
                f.write(pack(sections))
            manifest.write("case %s\n" % name)
            for group, kind, value, number, texts in sections:
                manifest.write("section %d %d %d %d\n" % (group, kind, value, number))
                for language in sorted(texts):
                    u = units(texts[language])
                    manifest.write("text %d %s\n" % (language, " ".join("%04x" % x for x in u) or "-"))
    for name, data in bad_tables().items():
        with open(os.path.join(OUT, "bad_" + name + ".epar"), "wb") as f:
            f.write(data)
    with open(os.path.join(OUT, "mini.ttf"), "wb") as f:
        f.write(mini_font())


if __name__ == "__main__":
    main()
