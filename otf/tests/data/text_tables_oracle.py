# fontTools as the oracle of the table library's name, OS/2, post and cmap
# tables, with the library's rules applied to what fontTools reads.
#
#   member <collection> <output>  member 0 saved as a font of its own, its
#                                 tables' bytes unchanged
#   dump <font>                   the lines the test prints from the
#                                 library's tables:
#     name P E L ID <UTF-8 as hex, or ->  for the selections (1,0,0),
#         (3,1,1033), (3,1,1041) and IDs 0 to 22, through the fall-backs
#         (platform 3, encoding 1, language 1033, then the first held)
#     os2 <version> <every field of the version>
#     post <version> <italic angle> <underline position> <thickness> <fixed>
#     code <code> <glyph>        every code of any subtable: GlyphForCode
#     glyph <glyph> <codes...>   every glyph with codes: CodesForGlyph
#   os2 <font>                    the os2 line, then "length <bytes>"
#   fea <file> <tx> <makeotfexe>  the OS/2 block compiled onto a stub font
#                                 by feaLib, then by makeotfexe: per
#                                 compiler "fea <fsType> <panose...>
#                                 <ranges> <metrics> <classes> <vendor>"
#   written <font>                every name record as fontTools decodes
#                                 it ("record P E L ID <hex>"), then each
#                                 encoding record ("cmap P E <format>
#                                 <mappings>")
import os
import sys

from fontTools.ttLib import TTFont

MAC_CODECS = {0: "mac_roman", 1: "cp932", 2: "cp950", 3: "cp949", 4: "cp1256", 5: "cp1255",
              6: "cp1253", 7: "cp1251", 21: "cp874", 25: "cp936"}


def member(source, target):
    font = TTFont(source, fontNumber=0, lazy=True, recalcBBoxes=False, recalcTimestamp=False)
    font.save(target + ".part", reorderTables=False)
    os.replace(target + ".part", target)


def held_names(font):
    names = {}
    for r in font["name"].names:
        p, e = r.platformID, r.platEncID
        if p in (0, 2, 3):
            text = r.string.decode("utf_16_be", errors="replace")
        elif p == 1 and e in MAC_CODECS:
            try:
                text = r.string.decode(MAC_CODECS[e])
            except UnicodeDecodeError:
                continue
        else:
            continue
        if text:
            names.setdefault(p, {}).setdefault(e, {}).setdefault(r.langID, {})[r.nameID] = text
    return names


def pick(level, wanted, fallback):
    for key in (wanted, fallback):
        if key in level:
            return level[key]
    return level[min(level)]


def get_name(names, p, e, l, name_id):
    if not names:
        return None
    return pick(pick(pick(names, p, 3), e, 1), l, 1033).get(name_id)


def mappings(font):
    """The subtables in record order as the library reads them, and the
    index of the current one."""
    glyphs = font["maxp"].numGlyphs
    subtables, current = [], -1
    for t in font["cmap"].tables:
        by_code, by_glyph = {}, {}
        if t.format in (4, 6, 12):
            for code in sorted(t.cmap):
                gid = font.getGlyphID(t.cmap[code])
                if gid == 0 or gid >= glyphs or code > 0x10FFFF or (t.format == 4 and code == 0xFFFF):
                    continue
                by_code[code] = gid
                by_glyph.setdefault(gid, []).append(code)
        subtables.append((by_code, by_glyph))
        if t.format in (0, 4, 6, 12):
            current = len(subtables) - 1
    if current < 0 and subtables:
        current = 0
    return subtables, current


def os2_line(font):
    o = font["OS/2"]
    fields = [o.version, o.xAvgCharWidth, o.usWeightClass, o.usWidthClass, o.fsType, o.ySubscriptXSize,
              o.ySubscriptYSize, o.ySubscriptXOffset, o.ySubscriptYOffset, o.ySuperscriptXSize,
              o.ySuperscriptYSize, o.ySuperscriptXOffset, o.ySuperscriptYOffset, o.yStrikeoutSize,
              o.yStrikeoutPosition, o.sFamilyClass]
    pan = o.panose
    fields += [pan.bFamilyType, pan.bSerifStyle, pan.bWeight, pan.bProportion, pan.bContrast,
               pan.bStrokeVariation, pan.bArmStyle, pan.bLetterForm, pan.bMidline, pan.bXHeight]
    fields += [o.ulUnicodeRange1, o.ulUnicodeRange2, o.ulUnicodeRange3, o.ulUnicodeRange4,
               o.achVendID.encode("latin-1").hex(), o.fsSelection, o.usFirstCharIndex, o.usLastCharIndex,
               o.sTypoAscender, o.sTypoDescender, o.sTypoLineGap, o.usWinAscent, o.usWinDescent]
    if o.version >= 1:
        fields += [o.ulCodePageRange1, o.ulCodePageRange2]
    if o.version >= 2:
        fields += [o.sxHeight, o.sCapHeight, o.usDefaultChar, o.usBreakChar, o.usMaxContext]
    if o.version >= 5:
        # fontTools gives the sizes in points; the table holds twentieths.
        fields += [round(o.usLowerOpticalPointSize * 20), round(o.usUpperOpticalPointSize * 20)]
    return "os2 " + " ".join(str(f) for f in fields)


def os2(path):
    font = TTFont(path)
    print(os2_line(font))
    print("length", len(font.reader["OS/2"]))


def fea_fields(o):
    p = o.panose
    return " ".join(str(v) for v in (
        o.fsType, p.bFamilyType, p.bSerifStyle, p.bWeight, p.bProportion, p.bContrast, p.bStrokeVariation,
        p.bArmStyle, p.bLetterForm, p.bMidline, p.bXHeight, o.ulUnicodeRange1, o.ulUnicodeRange2,
        o.ulUnicodeRange3, o.ulUnicodeRange4, o.ulCodePageRange1, o.ulCodePageRange2, o.sTypoAscender,
        o.sTypoDescender, o.sTypoLineGap, o.usWinAscent, o.usWinDescent, o.sxHeight, o.sCapHeight,
        o.usWeightClass, o.usWidthClass, o.achVendID.encode("latin-1").hex()))


def fea(path, tx, makeotf):
    import subprocess
    import tempfile
    from fontTools.fontBuilder import FontBuilder
    from fontTools.feaLib.builder import addOpenTypeFeatures
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    work = tempfile.mkdtemp()
    names = [".notdef", "A"]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: "A"})
    strings = {}
    for n in names:
        pen = T2CharStringPen(500, None)
        pen.moveTo((0, 0)); pen.lineTo((100, 0)); pen.lineTo((100, 100)); pen.closePath()
        strings[n] = pen.getCharString()
    fb.setupCFF("Stub", {"FullName": "Stub"}, strings, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Stub", "styleName": "Regular"})
    fb.setupOS2(version=4)
    fb.setupPost()
    stub = os.path.join(work, "stub.otf")
    fb.save(stub)
    font = TTFont(stub)
    addOpenTypeFeatures(font, path, tables=["OS/2"])
    print("fea", fea_fields(font["OS/2"]))
    subprocess.run([tx, "-t1", stub, os.path.join(work, "stub.pfa")], check=True, capture_output=True)
    out = os.path.join(work, "out.otf")
    r = subprocess.run([makeotf, "-f", os.path.join(work, "stub.pfa"), "-ff", path, "-o", out],
                       capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(out):
        print("makeotfexe failed", r.stdout[-500:], r.stderr[-500:])
        return
    print("fea", fea_fields(TTFont(out)["OS/2"]))


def written(path):
    font = TTFont(path)
    for r in font["name"].names:
        print("record %d %d %d %d %s" % (r.platformID, r.platEncID, r.langID, r.nameID,
                                         r.toUnicode().encode("utf-8").hex()))
    for t in font["cmap"].tables:
        print("cmap %d %d %d %d" % (t.platformID, t.platEncID, t.format, len(t.cmap)))


def dump(path):
    font = TTFont(path, lazy=False)
    out = []
    names = held_names(font)
    for p, e, l in ((1, 0, 0), (3, 1, 1033), (3, 1, 1041)):
        for name_id in range(23):
            text = get_name(names, p, e, l, name_id)
            out.append("name %d %d %d %d %s" % (p, e, l, name_id, text.encode("utf-8").hex() if text else "-"))
    out.append(os2_line(font))
    raw = font.reader["post"]
    post = font["post"]
    out.append("post %08x %d %d %d %d" % (int.from_bytes(raw[0:4], "big"), int.from_bytes(raw[4:8], "big", signed=True),
                                          post.underlinePosition, post.underlineThickness, post.isFixedPitch))
    subtables, current = mappings(font)
    codes = sorted(set().union(*(s[0].keys() for s in subtables))) if subtables else []
    order = ([subtables[current]] if current >= 0 else []) + [s for i, s in enumerate(subtables) if i != current]
    for code in codes:
        glyph = order[0][0].get(code, 0) if current >= 0 else 0
        if glyph == 0:
            for s in order[1:]:
                if code in s[0]:
                    glyph = s[0][code]
        out.append("code %x %d" % (code, glyph))
    for gid in range(font["maxp"].numGlyphs):
        found = order[0][1].get(gid, []) if current >= 0 else []
        if not found:
            for s in order[1:]:
                if s[1].get(gid):
                    found = s[1][gid]
        if found:
            out.append("glyph %d %s" % (gid, " ".join("%x" % c for c in found)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    {"member": lambda: member(sys.argv[2], sys.argv[3]), "dump": lambda: dump(sys.argv[2]),
     "os2": lambda: os2(sys.argv[2]),
     "fea": lambda: fea(sys.argv[2], sys.argv[3], sys.argv[4]), "written": lambda: written(sys.argv[2])}[sys.argv[1]]()
