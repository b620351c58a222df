#!/usr/bin/python3
"""fontTools as the oracle of the sfnt container tests.

  sfnt_oracle.py directory FONT INDEX
      one line per table of member INDEX (0 for a plain font file):
      "tag offset length checksum", checksum in hexadecimal
  sfnt_oracle.py compare FONT INDEX WRITTEN
      reads WRITTEN with fontTools, decompiles its tables and compares
      every table's bytes with FONT's (checkSumAdjustment of 'head' aside;
      the tables the engine rebuilds from its model by what fontTools
      decompiles from them); prints "ok" or one line per difference
"""
import io
import sys
import unicodedata

# The character map's XML names every code by its Unicode name, and asks for
# the unicodedata2 backport each time: without it, every code is a failed
# import that searches the whole module path (most of a large font's compare).
# The backport's stand-in is the module fontTools falls back to anyway.
sys.modules.setdefault("unicodedata2", unicodedata)

from fontTools.ttLib import TTFont


def directory(path, index):
    font = TTFont(path, fontNumber=index, lazy=True)
    for tag, entry in font.reader.tables.items():
        print(tag.replace(" ", "_"), entry.offset, entry.length, "%08x" % entry.checkSum)


# Tables the engine writes from its model rather than from their bytes.
REBUILT = ("cmap", "name", "kern")


def table_xml(font, tag):
    out = io.StringIO()
    from fontTools.misc.xmlWriter import XMLWriter
    writer = XMLWriter(out)
    font[tag].toXML(writer, font)
    return out.getvalue()


def compare(path, index, written):
    original = TTFont(path, fontNumber=index, lazy=True).reader
    copy = TTFont(written, lazy=True).reader
    problems = []
    if sorted(original.keys()) != sorted(copy.keys()):
        problems.append("tags %s != %s" % (sorted(original.keys()), sorted(copy.keys())))
    for tag in original.keys():
        if tag not in copy:
            continue
        if tag in REBUILT:
            before = TTFont(path, fontNumber=index, lazy=True)
            after = TTFont(written, lazy=True)
            if table_xml(before, tag) != table_xml(after, tag):
                problems.append("table %s decompiles differently" % tag)
            continue
        a, b = original[tag], copy[tag]
        if tag == "head":
            a, b = a[:8] + a[12:], b[:8] + b[12:]
        if a != b:
            problems.append("table %s differs" % tag)
    # fontTools must be able to decompile what was written.
    font = TTFont(written)
    for tag in font.keys():
        if tag in ("GlyphOrder",):
            continue
        font[tag]
    print("\n".join(problems) if problems else "ok")


if __name__ == "__main__":
    if sys.argv[1] == "directory":
        directory(sys.argv[2], int(sys.argv[3]))
    else:
        compare(sys.argv[2], int(sys.argv[3]), sys.argv[4])
