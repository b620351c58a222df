# fontTools as the oracle of the table library's tests.
#
#   check <source> <written>  fontTools reads the written font with every
#                             checksum tested; per table whether its bytes
#                             equal the source's ('head' without its
#                             checkSumAdjustment), the word sum of the file
#   header <font>             head, hhea, maxp fields and every hmtx record
#   kern <font>               the kern pairs as glyph ids, sorted
#   kernsub <font>            per kern subtable: pair count, sorted or not
#   dsig <font>               each signature: format, length, offset, bytes
import sys
from fontTools.ttLib import TTFont


def word_sum(data):
    data = data + b"\0" * (-len(data) % 4)
    total = 0
    for i in range(0, len(data), 4):
        total = (total + int.from_bytes(data[i:i + 4], "big")) & 0xFFFFFFFF
    return total


def check(source, written):
    src = TTFont(source, lazy=True)
    out = TTFont(written, checkChecksums=2, lazy=True)
    for tag in sorted(set(src.reader.keys()) | set(out.reader.keys())):
        if tag not in src.reader or tag not in out.reader:
            print("missing", tag)
            continue
        a, b = src.reader[tag], out.reader[tag]
        if tag == "head":
            a, b = a[:8] + a[12:], b[:8] + b[12:]
        print("same" if a == b else "differ", tag)
    with open(written, "rb") as f:
        print("sum %08x" % word_sum(f.read()))
    out.ensureDecompiled()
    print("read ok")


def header(path):
    f = TTFont(path)
    h = f["head"]
    revision = int.from_bytes(f.reader["head"][4:8], "big")  # the 16.16 bits as stored
    print("head", revision, h.checkSumAdjustment, h.flags, h.unitsPerEm, h.created, h.modified,
          h.xMin, h.yMin, h.xMax, h.yMax, h.macStyle, h.lowestRecPPEM, h.fontDirectionHint,
          h.indexToLocFormat)
    e = f["hhea"]
    print("hhea", e.ascent, e.descent, e.lineGap, e.advanceWidthMax, e.minLeftSideBearing,
          e.minRightSideBearing, e.xMaxExtent, e.caretSlopeRise, e.caretSlopeRun, e.caretOffset,
          e.numberOfHMetrics)
    print("maxp", f["maxp"].numGlyphs)
    m = f["hmtx"].metrics
    for i, name in enumerate(f.getGlyphOrder()):
        print("hmtx", i, m[name][0], m[name][1])


def kern(path):
    f = TTFont(path)
    pairs = []
    for sub in f["kern"].kernTables:
        for (l, r), v in sub.kernTable.items():
            pairs.append((f.getGlyphID(l), f.getGlyphID(r), v))
    for p in sorted(pairs):
        print("pair %d %d %d" % p)


def kernsub(path):
    f = TTFont(path)
    for sub in f["kern"].kernTables:
        ids = [(f.getGlyphID(l), f.getGlyphID(r)) for (l, r) in sub.kernTable]
        print("subtable", len(ids))


def dsig(path):
    f = TTFont(path)
    d = f["DSIG"]
    print("version", d.ulVersion, "count", d.usNumSigs, "flags", d.usFlag)
    for s in d.signatureRecords:
        print("sig", s.ulFormat, s.ulLength, s.ulOffset, s.pkcs7.hex())


if __name__ == "__main__":
    {"check": check, "header": header, "kern": kern, "kernsub": kernsub, "dsig": dsig}[sys.argv[1]](*sys.argv[2:])
