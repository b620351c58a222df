#!/usr/bin/python3
"""fontTools as the judge of glyph names written back in a 'post' table.

  post_names_oracle.py MANIFEST

MANIFEST holds a line "FONT<TAB>MEMBER<TAB>POST" per font: an installed font
file, its member in a collection (0 otherwise) and a file holding the bytes
of the 'post' table the engine wrote after reading that font.  For each,
the glyph names a reader sees in the original font are compared with those
it sees once the written table takes the original's place: the names of
the 'post' table as fontTools reads them (duplicates renamed "name#1" as
it does), or, where a table has no names (version 3.0), the names fontTools
derives (from 'CFF ' or 'cmap').  A line per font whose names differ, with
its first differing glyphs; then "checked N fonts".
"""
import sys

from fontTools.ttLib import TTFont, newTable


def post_names(font, data):
    table = newTable("post")
    table.decompile(data, font)
    names = getattr(table, "glyphOrder", None)
    return list(names) if names is not None else None


def reader_names(path, member, data):
    """The names of the post table, or, with none, the derived ones."""
    font = TTFont(path, fontNumber=member, lazy=True)
    names = post_names(font, data)
    if names is None:
        font["post"] = newTable("post")
        font["post"].decompile(data, font)
        names = list(font.getGlyphOrder())
    return names


def main():
    checked = 0
    with open(sys.argv[1], encoding="utf-8") as manifest:
        for line in manifest:
            if not line.strip():
                continue
            path, member, written = line.rstrip("\n").split("\t")
            member = int(member)
            original = TTFont(path, fontNumber=member, lazy=True)
            before = reader_names(path, member, original.reader["post"])
            with open(written, "rb") as f:
                after = reader_names(path, member, f.read())
            checked += 1
            if before == after:
                continue
            if len(before) != len(after):
                print(f"{path} {member}: {len(before)} names became {len(after)}")
                continue
            diffs = [f"glyph {g} {a!r} became {b!r}" for g, (a, b) in enumerate(zip(before, after)) if a != b]
            print(f"{path} {member}: {len(diffs)} renamed: " + "; ".join(diffs[:4]))
    print(f"checked {checked} fonts")


if __name__ == "__main__":
    main()
