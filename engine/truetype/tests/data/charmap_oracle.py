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
  charmap_oracle.py os2-metrics FONT INDEX
      "field value" for xAvgCharWidth, usWinAscent, usWinDescent,
      usFirstCharIndex and usLastCharIndex computed from fontTools' hmtx,
      glyf, post and cmap by the table's own definitions (the mean advance
      truncated, or for versions 0 to 2 of a Unicode font the weighted
      mean over a-z and space; the extent of the code page 1252 glyphs;
      the first and last code mapped), then "fontTools-xAvgCharWidth N"
      and "fontTools-usFirstCharIndex/usLastCharIndex N" as fontTools'
      own recalculation gives them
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


WIDTH_WEIGHTS = dict(zip("abcdefghijklmnopqrstuvwxyz",
                         (64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56, 56, 17, 4, 49, 56, 71, 31, 10,
                          18, 3, 18, 2)))
WIDTH_WEIGHTS["space"] = 166


def cp1252_old(code):
    """Code page 1252 where 0x80, 0x8E, 0x9E and the undefined codes stay."""
    if 0x80 <= code < 0xA0 and code not in (0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E):
        return ord(bytes([code]).decode("cp1252"))
    return code


def os2_metrics(font):
    order = font.getGlyphOrder()
    hmtx = font["hmtx"].metrics
    glyf = font["glyf"]
    cmap = font["cmap"]
    unicode_map, symbol_map = cmap.getcmap(3, 1), cmap.getcmap(3, 0)
    sub = unicode_map or symbol_map
    names = getattr(font["post"], "glyphOrder", None) or order
    if font["OS/2"].version > 2 or symbol_map or not sub:
        widths = [hmtx[n][0] for n in order if hmtx[n][0] != 0]
        avg = sum(widths) // len(widths) if widths else 0
    else:
        total = weights = 0
        for n in names:
            w = WIDTH_WEIGHTS.get(n, 0)
            total += hmtx[n][0] * w
            weights += w
        avg = total // weights if weights else 0

    def extent(name):
        g = glyf[name]
        return (getattr(g, "yMax", 0), -getattr(g, "yMin", 0)) if g.numberOfContours else (0, 0)

    ascent = descent = 0
    mapping = sub.cmap if sub else {}
    for i in range(256):
        code = 0xF000 + i if sub is symbol_map and not unicode_map else cp1252_old(i)
        gid = font.getGlyphID(mapping[code]) if code in mapping else 0
        if gid not in (0, 0xFFFF):
            a, d = extent(order[gid])
            ascent, descent = max(ascent, a), max(descent, d)
    if ascent == 0 and descent == 0:
        for name in order[:256]:
            a, d = extent(name)
            ascent, descent = max(ascent, a), max(descent, d)
    codes = sorted(c for c, n in mapping.items() if c <= 0xFFFF and font.getGlyphID(n) != 0)
    print("xAvgCharWidth", avg)
    print("usWinAscent", ascent)
    print("usWinDescent", descent)
    print("usFirstCharIndex", codes[0] if codes else 0)
    print("usLastCharIndex", codes[-1] if codes else 0)
    os2 = font["OS/2"]
    os2.recalcAvgCharWidth(font)
    print("fontTools-xAvgCharWidth", os2.xAvgCharWidth)
    os2.updateFirstAndLastCharIndex(font)
    print("fontTools-usFirstCharIndex", os2.usFirstCharIndex)
    print("fontTools-usLastCharIndex", os2.usLastCharIndex)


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
    elif what == "os2-metrics":
        os2_metrics(font)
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
