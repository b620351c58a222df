#!/usr/bin/python3
"""fontTools as the oracle of the parsed sfnt tables (cmap, name, kern).

  charmap_oracle.py cmap FONT INDEX
      per subtable in file order a line "platform encoding format", then
      "code glyph" for every code mapped to a glyph other than 0 (formats
      0, 2, 4, 6 and 12); other formats give their header line only
  charmap_oracle.py cmap-bytes FILE
      the same for a file holding one cmap table's bytes
  charmap_oracle.py cmap-segments FONT INDEX
      the segment count of the (3,1) subtable as fontTools compiles it
  charmap_oracle.py name FONT INDEX
      "platform encoding language name text" per record, the text as the
      hexadecimal digits of its UTF-8 form (Macintosh texts decoded by
      fontTools)
  charmap_oracle.py os2 FONT INDEX
      "field value" per field of the OS/2 table in fontTools' names
  charmap_oracle.py os2-ranges FONT INDEX THRESHOLD
      the four Unicode-range words fontTools computes from the cmap with
      a minimum coverage of THRESHOLD percent (per bit, over all blocks)
  charmap_oracle.py post FONT INDEX
      the glyph names of the post table, one a line, as fontTools reads them
  charmap_oracle.py kern FONT INDEX
      "left right value" per pair of every format-0 subtable, by glyph index
"""
import sys

from fontTools.ttLib import TTFont, newTable

MODELLED = (0, 2, 4, 6, 12)
OS2_FIELDS = ("version", "xAvgCharWidth", "usWeightClass", "usWidthClass", "fsType", "ySubscriptXSize",
              "ySubscriptYSize", "ySubscriptXOffset", "ySubscriptYOffset", "ySuperscriptXSize",
              "ySuperscriptYSize", "ySuperscriptXOffset", "ySuperscriptYOffset", "yStrikeoutSize",
              "yStrikeoutPosition", "sFamilyClass", "ulUnicodeRange1", "ulUnicodeRange2", "ulUnicodeRange3",
              "ulUnicodeRange4", "fsSelection", "usFirstCharIndex", "usLastCharIndex", "sTypoAscender",
              "sTypoDescender", "sTypoLineGap", "usWinAscent", "usWinDescent", "ulCodePageRange1",
              "ulCodePageRange2", "sxHeight", "sCapHeight", "usDefaultChar", "usBreakChar", "usMaxContext",
              "usLowerOpticalPointSize", "usUpperOpticalPointSize")
PANOSE = ("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
          "bArmStyle", "bLetterForm", "bMidline", "bXHeight")


def dump_cmap(font, table):
    order = {name: i for i, name in enumerate(font.getGlyphOrder())}
    for sub in table.tables:
        print(sub.platformID, sub.platEncID, sub.format)
        if sub.format not in MODELLED:
            continue
        for code, name in sorted(sub.cmap.items()):
            gid = order[name] if name in order else int(name[5:])
            if gid != 0:
                print(code, gid)


def main():
    what = sys.argv[1]
    if what == "cmap-bytes":
        font = TTFont()
        font.setGlyphOrder(["glyph%05d" % i for i in range(65536)])
        table = newTable("cmap")
        with open(sys.argv[2], "rb") as f:
            table.decompile(f.read(), font)
        dump_cmap(font, table)
        return
    font = TTFont(sys.argv[2], fontNumber=int(sys.argv[3]), lazy=True)
    if what == "cmap":
        dump_cmap(font, font["cmap"])
    elif what == "cmap-segments":
        sub = font["cmap"].getcmap(3, 1)
        data = sub.compile(font)
        print((data[6] << 8 | data[7]) // 2)
    elif what == "name":
        for r in font["name"].names:
            print(r.platformID, r.platEncID, r.langID, r.nameID, r.toUnicode().encode("utf-8", "surrogatepass").hex())
    elif what == "os2":
        os2 = font["OS/2"]
        for name in OS2_FIELDS:
            if hasattr(os2, name):
                print(name, int(getattr(os2, name)))
        print("panose", " ".join(str(getattr(os2.panose, f)) for f in PANOSE))
        print("achVendID", os2.achVendID.encode("latin-1").hex())
    elif what == "os2-ranges":
        from fontTools.ttLib.tables.O_S_2f_2 import OS2_UNICODE_RANGES
        threshold = int(sys.argv[4])
        codes = set(c for c in font.getBestCmap() if c < 0xFFFF) if font["cmap"].getcmap(3, 1) else set()
        words = [0, 0, 0, 0]
        for bit, blocks in enumerate(OS2_UNICODE_RANGES):
            total = mapped = 0
            for _, (first, last) in blocks:
                if first >= 0xFFFF:
                    continue
                total += last - first + 1
                mapped += sum(1 for c in range(first, last + 1) if c in codes)
            if total and mapped and (threshold == 0 or mapped * 100 >= threshold * total):
                words[bit // 32] |= 1 << (bit % 32)
        print(" ".join(str(w) for w in words))
    elif what == "post":
        post = font["post"]
        for name in getattr(post, "glyphOrder", None) or []:
            print(name)
    elif what == "kern":
        order = {name: i for i, name in enumerate(font.getGlyphOrder())}
        for sub in font["kern"].kernTables:
            for (left, right), value in sorted(sub.kernTable.items(), key=lambda p: (order[p[0][0]], order[p[0][1]])):
                print(order[left], order[right], value)


if __name__ == "__main__":
    main()
