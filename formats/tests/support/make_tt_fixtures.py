"""Makes the TrueType fixture fonts of the format tests (tests/data/tt_*.ttf)
with fontTools.  Run with /usr/bin/python3 from anywhere; the fonts are
written beside this folder in ../data.

tt_mixed.ttf   a format 4 record before a Macintosh format 0 record; a glyph
               reached only through a composite (scale -1, placed by point
               matching); 'post' 2.0 names "1st" and a repeated "a"; an
               Apple-layout 'kern'; a short 'hmtx'; names with e-acute and
               CJK text in UTF-16; a keyed provenance block in 'cvt '; 'comp' also
               at U+0065 of the format 4 map (for the glyph reader)
tt_trail_*.ttf tt_mixed with the notice-trail cases of 'cvt ' (plain and
               keyed blocks, a count mismatch, 4 bytes, duplicates, a
               259-character string, a count of 0x7FFF words)
tt_symbol.ttf  a symbol map from 0xF020; 'post' 3.0; no 'hhea'
tt_chain.ttf   a chain of 33 composites from 'A' ('B': a chain of 8)
tt_pair.ttc    tt_mixed and tt_wide as a collection; tt_single.ttc tt_wide alone
tt_wide.ttf    Unicode codes above 8000; 'post' 2.0; 'gasp' and 'DSIG' kept
tt_offsets.ttf components with scales and turns under each offset flag:
               unscaled (0x1000), scaled (0x800), neither, a 2x2 turn, a
               nested scaled composite, a part whose side bearing is not
               its xMin, a composite of a turned composite read before it
               (codes A..H)
"""
import io
import os
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.sfnt import SFNTWriter
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data")
SEED = 0x4B57  # the provenance key's seed, shared with the reader


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def curvy():
    # One contour starting off-curve, with two off-curve points in a row.
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.qCurveTo((300, 0), (300, 200), (300, 400))
    pen.lineTo((100, 400))
    pen.closePath()
    g = pen.glyph()
    # Rotate the points so that the contour starts at an off-curve point.
    coords = list(g.coordinates)
    flags = list(g.flags)
    coords = coords[1:] + coords[:1]
    flags = flags[1:] + flags[:1]
    g.coordinates = type(g.coordinates)(coords)
    g.flags = bytearray(flags)
    return g


def empty():
    return TTGlyphPen(None).glyph()


def raw_font(path, tables):
    """Writes raw table bytes as an sfnt."""
    buf = io.BytesIO()
    w = SFNTWriter(buf, len(tables), sfntVersion="\0\1\0\0")
    for tag in sorted(tables):
        w[tag] = tables[tag]
    w.close()
    with open(path, "wb") as f:
        f.write(buf.getvalue())


def compiled(fb):
    buf = io.BytesIO()
    fb.font.save(buf)
    font = TTFont(io.BytesIO(buf.getvalue()))
    return font, {tag: font.reader[tag] for tag in font.reader.keys()}


def trail_words(strings):
    """Each string two characters a word (an odd one ends with a 0 byte),
    then a 0 word."""
    words = []
    for s in strings:
        b = s.encode("latin-1")
        if len(b) % 2:
            b += b"\0"
        words += [b[i] << 8 | b[i + 1] for i in range(0, len(b), 2)] + [0]
    return words


def provenance(strings, keyed=True, count=None, marker=b""):
    """The notice-trail block: the words (with the running key when keyed),
    marker words that end no string, the number of strings and of words."""
    words = trail_words(strings) + [marker[i] << 8 | marker[i + 1] for i in range(0, len(marker), 2)]
    n = len(words) + 2
    s = len(strings) if count is None else count
    key = (n * s + SEED) & 0xFFFF
    out = []
    for v in words:
        out.append(v ^ key if keyed else v)
        key = (key + v) & 0xFFFF
    return struct.pack(">%dH" % (len(out) + 2), *(out + [s, n]))


def post20(names_by_glyph):
    """'post' 2.0 with every glyph's name custom (index 258 on)."""
    head = struct.pack(">LLhhLLLLL", 0x00020000, 0, -100, 50, 0, 0, 0, 0, 0)
    n = len(names_by_glyph)
    idx = []
    strings = b""
    for i, name in enumerate(names_by_glyph):
        if i == 0:
            idx.append(0)  # .notdef, a standard name
            continue
        idx.append(258 + len(idx) - 1)
        strings += bytes([len(name)]) + name.encode("latin-1")
    return head + struct.pack(">H%dH" % n, n, *idx) + strings


def cmap_raw(subtables):
    """subtables: [(platform, encoding, bytes)] in record order."""
    head = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    recs = b""
    body = b""
    for p, e, data in subtables:
        recs += struct.pack(">HHL", p, e, offset + len(body))
        body += data
    return head + recs + body


def format0(mapping):
    arr = [mapping.get(c, 0) for c in range(256)]
    return struct.pack(">HHH", 0, 262, 0) + bytes(arr)


def format4(mapping):
    # One segment per code, then the end segment.
    codes = sorted(mapping)
    segs = [(c, c, (mapping[c] - c) & 0xFFFF) for c in codes] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    length = 16 + 8 * n
    data = struct.pack(">HHHHHHH", 4, length, 0, 2 * n, 0, 0, 0)
    data += struct.pack(">%dH" % n, *[s[1] for s in segs]) + b"\0\0"
    data += struct.pack(">%dH" % n, *[s[0] for s in segs])
    data += struct.pack(">%dH" % n, *[s[2] for s in segs])
    data += struct.pack(">%dH" % n, *([0] * n))
    return data


def apple_kern(pairs):
    body = struct.pack(">HHHHH", 0, len(pairs), 0, 0, 0)
    for l, r, v in pairs:
        body += struct.pack(">HHh", l, r, v)
    sub = struct.pack(">LH", 8 + len(body), 0) + body
    return struct.pack(">HHL", 1, 0, 1) + sub


def name_table(records):
    """records: [(platform, encoding, language, nameID, bytes)]."""
    storage = b""
    recs = b""
    for p, e, l, i, data in records:
        recs += struct.pack(">HHHHHH", p, e, l, i, len(data), len(storage))
        storage += data
    return struct.pack(">HHH", 0, len(records), 6 + 12 * len(records)) + recs + storage


def base_builder(order, glyphs, metrics, cmap):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2(fsType=4)
    fb.setupPost()
    return fb


def mixed():
    order = [".notdef", ".null", "CR", "space", "a", "b", "c", "ring", "comp", "curvy"]
    glyphs = {
        ".notdef": box(50, 0, 450, 700), ".null": empty(), "CR": empty(), "space": empty(),
        "a": box(60, 0, 400, 500), "b": box(70, 0, 420, 700), "c": box(50, -100, 380, 500),
        "ring": box(100, 600, 300, 800), "comp": empty(), "curvy": curvy(),
    }
    metrics = {n: (500 + 10 * i, min(x for x, y in glyphs[n].coordinates) if glyphs[n].numberOfContours > 0 else 0)
               for i, n in enumerate(order)}
    fb = base_builder(order, glyphs, metrics, {0x20: "space", 0x61: "a", 0x62: "b", 0x63: "c", 0x64: "curvy"})
    # 'comp': 'b' mirrored, then 'ring' placed by point matching (point 1
    # of 'b', the first component's glyph, onto point 0 of 'ring').
    comp = fb.font["glyf"]["comp"]
    c1 = GlyphComponent()
    c1.glyphName, c1.x, c1.y, c1.flags = "b", 600, 0, 0x4
    c1.transform = [[-1.0, 0], [0, 1.0]]
    c2 = GlyphComponent()
    c2.glyphName, c2.flags = "ring", 0
    c2.firstPt, c2.secondPt = 1, 0
    comp.components = [c1, c2]
    comp.numberOfContours = -1
    font, tables = compiled(fb)
    gid = {n: i for i, n in enumerate(order)}
    tables["cmap"] = cmap_raw([
        (3, 1, format4({0x20: 3, 0x61: 4, 0x62: 5, 0x63: 6, 0x64: 9, 0x65: 8})),
        (1, 0, format0({0x20: 3, 0x61: 4, 0x62: 5, 0x63: 6, 0x64: 9})),
    ])
    tables["post"] = post20([".notdef", "null", "CR", "space", "a", "1st", "a", "ring", "comp", "curvy"])
    tables["kern"] = apple_kern([(gid["a"], gid["b"], -40), (gid["b"], gid["c"], 25)])
    # A short 'hmtx': six long metrics, then side bearings.
    hmtx = b""
    for i, n in enumerate(order):
        adv, lsb = metrics[n]
        hmtx += struct.pack(">Hh", adv, lsb) if i < 6 else struct.pack(">h", lsb)
    tables["hmtx"] = hmtx
    hhea = bytearray(tables["hhea"])
    struct.pack_into(">H", hhea, 34, 6)
    tables["hhea"] = bytes(hhea)
    tables["name"] = name_table([
        (1, 0, 0, 1, "Fixture".encode("mac_roman")),
        (3, 1, 0x409, 0, "Copyright Caf\u00e9".encode("utf_16_be")),
        (3, 1, 0x409, 1, "Caf\u00e9 Sans".encode("utf_16_be")),
        (3, 1, 0x409, 3, "Fixture-Unique".encode("utf_16_be")),
        (3, 1, 0x409, 4, "\u6f22\u5b57 Regular".encode("utf_16_be")),
        (3, 1, 0x409, 9, "Designer \u00e9".encode("utf_16_be")),
    ])
    tables["cvt "] = struct.pack(">4h", 10, 20, 30, 40) + provenance(["Notice one", "Second, odd"])
    raw_font(os.path.join(OUT, "tt_mixed.ttf"), tables)
    # The notice-trail cases: tt_mixed with other 'cvt ' tables.
    cvt = struct.pack(">4h", 10, 20, 30, 40)
    cases = {
        "plain": cvt + provenance(["Plain one", "Plain two!"], keyed=False, marker=b"KW"),
        "keyed": cvt + provenance(["Keyed one", "Keyed two!"], marker=b"KW"),
        "mismatch": cvt + provenance(["One", "Two", "Three"], keyed=False, count=2),
        "four": struct.pack(">HH", 1, 2),
        "duplicates": cvt + provenance(["Same", "Same", "Other"], keyed=False),
        "long": cvt + provenance(["x" * 259], keyed=False),
        "huge_count": cvt + struct.pack(">HH", 1, 0x7FFF),
    }
    for name, data in cases.items():
        tables["cvt "] = data
        raw_font(os.path.join(OUT, "tt_trail_%s.ttf" % name), tables)


def symbol():
    order = [".notdef", ".null", "CR", "space", "alpha", "beta"]
    glyphs = {".notdef": box(50, 0, 450, 700), ".null": empty(), "CR": empty(), "space": empty(),
              "alpha": box(50, 0, 400, 500), "beta": box(60, 0, 410, 700)}
    metrics = {n: (600, 50 if n in ("alpha", ".notdef") else (60 if n == "beta" else 0)) for n in order}
    fb = base_builder(order, glyphs, metrics, {0xF020: "space", 0xF061: "alpha", 0xF062: "beta"})
    fb.setupPost(keepGlyphNames=False)
    font, tables = compiled(fb)
    tables["cmap"] = cmap_raw([(3, 0, format4({0xF020: 3, 0xF061: 4, 0xF062: 5}))])
    # Without 'hhea' every glyph has a long metric.
    tables["hmtx"] = b"".join(struct.pack(">Hh", *metrics[n]) for n in order)
    del tables["hhea"]
    raw_font(os.path.join(OUT, "tt_symbol.ttf"), tables)


def wide():
    order = [".notdef", ".null", "CR", "space", "A", "uni4E00", "uni4E01", "uni9FA0"]
    glyphs = {n: box(50, 0, 450, 700) for n in order}
    for n in (".null", "CR", "space"):
        glyphs[n] = empty()
    metrics = {n: (1000, 50 if glyphs[n].numberOfContours else 0) for n in order}
    fb = base_builder(order, glyphs, metrics,
                      {0x20: "space", 0x41: "A", 0x4E00: "uni4E00", 0x4E01: "uni4E01", 0x9FA0: "uni9FA0"})
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular", "fullName": "Fixture Wide"})
    font, tables = compiled(fb)
    tables["gasp"] = struct.pack(">HHHH", 1, 1, 0xFFFF, 0x000F)
    tables["DSIG"] = struct.pack(">LHH", 1, 0, 0)
    raw_font(os.path.join(OUT, "tt_wide.ttf"), tables)


def chain():
    # c0 -> c1 -> ... -> c33 (a box): a chain of 33 composites.
    order = [".notdef", ".null", "CR", "space"] + ["c%d" % i for i in range(34)]
    glyphs = {n: empty() for n in order}
    glyphs[".notdef"] = box(50, 0, 450, 700)
    glyphs["c33"] = box(50, 0, 450, 700)
    metrics = {n: (500, 50 if n in (".notdef", "c33") else 0) for n in order}
    fb = base_builder(order, glyphs, metrics, {0x20: "space", 0x41: "c0", 0x42: "c25"})
    for i in range(33):
        g = fb.font["glyf"]["c%d" % i]
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = "c%d" % (i + 1), 0, 0, 0
        g.components = [c]
        g.numberOfContours = -1
    font, tables = compiled(fb)
    raw_font(os.path.join(OUT, "tt_chain.ttf"), tables)


def offsets():
    order = [".notdef", ".null", "CR", "space", "part", "bearing", "turned", "scaledoff", "plain", "wrapped",
             "rotated", "nested", "shifted", "skewed"]
    glyphs = {n: empty() for n in order}
    glyphs[".notdef"] = box(50, 0, 450, 700)
    pen = TTGlyphPen(None)  # an L: not symmetric, so a wrong turn shows
    pen.moveTo((40, 20))
    pen.lineTo((40, 700))
    pen.lineTo((300, 700))
    pen.lineTo((300, 300))
    pen.lineTo((600, 300))
    pen.lineTo((600, 20))
    pen.closePath()
    glyphs["part"] = pen.glyph()
    glyphs["bearing"] = box(80, 0, 480, 600)
    metrics = {n: (700, 0) for n in order}
    metrics[".notdef"] = (500, 50)
    metrics["part"] = (700, 40)
    metrics["bearing"] = (600, 30)  # side bearing 30, xMin 80
    cmap = {0x41 + i: n for i, n in enumerate(order[6:])}
    cmap[0x20] = "space"
    fb = base_builder(order, glyphs, metrics, cmap)

    def composite(name, parts):
        g = fb.font["glyf"][name]
        comps = []
        for base, x, y, flags, transform in parts:
            c = GlyphComponent()
            c.glyphName, c.x, c.y, c.flags = base, x, y, flags
            if transform is not None:
                c.transform = transform
            comps.append(c)
        g.components = comps
        g.numberOfContours = -1

    composite("turned", [("part", 333, 499, 0x1004, [[-1.0, 0], [0, -1.0]])])
    composite("scaledoff", [("part", 200, 100, 0x0800, [[0.5, 0], [0, 0.5]])])
    composite("plain", [("part", 200, 100, 0, [[0.5, 0], [0, 1.5]])])
    composite("rotated", [("part", 650, 20, 0x1000, [[0, 1.0], [-1.0, 0]])])
    # Before the turned composite it places (read first): the turn is
    # decomposed while this one is read, and must stay for both.
    composite("wrapped", [("rotated", -130, 0, 0, None)])
    composite("nested", [("turned", 100, 50, 0x1000, [[0.5, 0], [0, 0.5]]), ("plain", 300, 0, 0, None)])
    composite("shifted", [("bearing", 100, 0, 0x1000, [[-1.0, 0], [0, 1.0]])])
    composite("skewed", [("part", 120, 300, 0x0800, [[0.5, 0], [0, -0.75]])])
    # Composites keep their side bearing at their xMin (FreeType's origin).
    glyf = fb.font["glyf"]
    for name in order[6:]:
        glyf[name].recalcBounds(glyf)
        fb.font["hmtx"][name] = (700, glyf[name].xMin)
    font, tables = compiled(fb)
    raw_font(os.path.join(OUT, "tt_offsets.ttf"), tables)


def collections():
    from fontTools.ttLib import TTCollection
    for name, members in (("tt_pair.ttc", ["tt_mixed.ttf", "tt_wide.ttf"]), ("tt_single.ttc", ["tt_wide.ttf"])):
        ttc = TTCollection()
        ttc.fonts = [TTFont(os.path.join(OUT, m)) for m in members]
        ttc.save(os.path.join(OUT, name))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    mixed()
    symbol()
    wide()
    chain()
    offsets()
    collections()
