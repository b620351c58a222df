"""What the editor's TrueType reader must make of a font, computed from
fontTools' reading of the same font with the reader's own rules:

- character numbers: the first format 0 or 6 'cmap' subtable, else the
  Unicode format 4 subtable (platform 0, then 3, then any; language 0), codes
  above 8000 renumbered consecutively; then every glyph from index 4 without
  a number takes the next free number (never 9 or 13);
- glyph names from the raw 'post' table: custom names (a leading character
  other than a letter or "-" gets "u"), standard names and missing ones as
  "uniXXXX" of the number, repeats as "u<number>" (then ".002" ...);
- the Unicode value each character gets: the first code of the format 4
  subtable that maps its glyph (less the symbol offset);
- widths, kerning pairs (format 0 subtables), the first copyright and
  family names, and the kept tables' lengths and checksums.

Lines written (font units):
  numglyphs N
  code CODE GLYPHINDEX ADVANCE NAME
  unicode CODE VALUE
  kern LEFTCODE RIGHTCODE VALUE
  family TEXT / notice TEXT / fullname TEXT (UTF-8, as fontTools decodes)
  table TAG LENGTH CHECKSUM

Arguments: FONT OUTPUT
"""
import struct
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], lazy=False)
out = open(sys.argv[2], "w", encoding="utf-8")
order = font.getGlyphOrder()
gid = {n: i for i, n in enumerate(order)}
num = font["maxp"].numGlyphs
out.write("numglyphs %d\n" % num)

code_to_glyph = {}
glyph_to_code = {}


def mapc(code, g):
    code_to_glyph[code] = g
    glyph_to_code[g] = code


cmap = font["cmap"]
raw_cmap = font.reader["cmap"]


def raw_format(offset):
    return struct.unpack(">H", raw_cmap[offset:offset + 2])[0]


records = []
ver, count = struct.unpack(">HH", raw_cmap[:4])
for i in range(count):
    p, e, off = struct.unpack(">HHL", raw_cmap[4 + 8 * i:12 + 8 * i])
    records.append((p, e, off))


def subtable_for(p, e, off):
    for t in cmap.tables:
        if t.platformID == p and t.platEncID == e and raw_format(off) == t.format:
            return t
    return None


first06 = None
for p, e, off in records:
    if raw_format(off) in (0, 6):
        first06 = subtable_for(p, e, off)
        break


def format4(mapping):
    chosen = None
    for pas in range(3 if mapping else 2):
        for p, e, off in records:
            if pas == 0 and p != 0 or pas == 1 and p != 3:
                continue
            if raw_format(off) != 4:
                continue
            if struct.unpack(">H", raw_cmap[off + 4:off + 6])[0] == 0:
                chosen = subtable_for(p, e, off)
                break
        if chosen:
            break
    if not chosen:
        return []
    pairs = sorted((c, gid[n]) for c, n in chosen.cmap.items())
    offset = 0
    for c, g in pairs:
        if c in (0x20, 0xA0) or g != 3:
            continue
        if c > 0xFF:
            offset = c - 0x20
        break
    return [(c - offset, g) for c, g in pairs if c - offset >= 0 and g != 0]


largest = 0
if first06 is None:
    for c, g in format4(True):
        if c not in code_to_glyph:
            mapc(c, g)
            largest = max(largest, c)
    if code_to_glyph and max(code_to_glyph) > 8000:
        old = sorted(code_to_glyph.items())
        code_to_glyph.clear()
        glyph_to_code.clear()
        prev = -1
        for k, (c, g) in enumerate(old):
            now = c if k == 0 or c < 256 else prev + 1
            mapc(now, g)
            prev = now
        largest = prev
elif first06.format == 0:
    for c in range(256):
        g = gid[first06.cmap[c]]
        mapc(c, g)
        if g > 3:
            largest = c
    spare = [3, 4, 5, 6, 14, 15, 27, 1, 2, 7, 8, 11, 12, 28, 29, 23, 26, 25, 21, 22, 24]
    si = 0
    for g in range(4, num):
        if si >= len(spare):
            break
        if g in glyph_to_code:
            continue
        while si < len(spare) and code_to_glyph.get(spare[si], 0) != 0:
            si += 1
        if si == len(spare):
            break
        mapc(spare[si], g)
        si += 1
else:
    for c, n in sorted(first06.cmap.items()):
        g = gid[n]
        if g:
            mapc(c, g)
            largest = max(largest, c)
nxt = largest
for g in range(4, num):
    if g in glyph_to_code:
        continue
    nxt += 1
    while nxt in (9, 13) or code_to_glyph.get(nxt, 0) != 0:
        nxt += 1
    mapc(nxt, g)
    largest = nxt
max_chars = largest + 1

# Glyph names from the raw 'post' table.
post = font.reader["post"]
version = struct.unpack(">L", post[:4])[0]
index = list(range(num))
custom = []
if version == 0x00020000:
    n = struct.unpack(">H", post[32:34])[0]
    idx = list(struct.unpack(">%dH" % n, post[34:34 + 2 * n]))
    index = [idx[i] if i < n else 0 for i in range(num)]
    at = 34 + 2 * n
    for k in range(258, max(idx) + 1):
        if at >= len(post):
            break
        ln = post[at]
        if at + 1 + ln > len(post):
            break
        s = post[at + 1:at + 1 + ln].decode("latin-1")
        at += 1 + ln
        if s and not (s[0].isascii() and s[0].isalpha() or s[0] == "-"):
            s = "u" + s
        custom.append(s)
    for i in range(num):
        if index[i] - 258 >= len(custom):
            custom.append("glyph%d" % i)
            index[i] = 258 + len(custom) - 1
names = {}
if version != 0x00030000:
    used = {".notdef"}
    for code in sorted(code_to_glyph):
        g = code_to_glyph[code]
        if code >= max_chars:
            break
        if g <= 3:
            continue
        k = index[g]
        name = (custom[k - 258] if k - 258 < len(custom) else "") if k > 257 else ".notdef"
        if name == ".notdef":
            name = ("uni%04X" if code <= 0xFFFF else "u%X") % code
        if not name or name in used:
            name = "u%d" % code
            base = name
            counter = 2
            while name in used:
                name = base + ".%03d" % counter
                counter += 1
        names[code] = name
        used.add(name)

hmtx = font["hmtx"].metrics
for code in sorted(code_to_glyph):
    g = code_to_glyph[code]
    if code >= max_chars or g <= 1:
        continue
    out.write("code %d %d %d %s\n" % (code, g, hmtx[order[g]][0], names.get(code, "-")))

done = set()
for c, g in format4(False):
    n = glyph_to_code.get(g)
    if c == 0x20 and n == 202:
        n = 0x20
    if n is None or n in done:
        continue
    done.add(n)
    out.write("unicode %d %d\n" % (n, c))

if "kern" in font:
    for t in font["kern"].kernTables:
        if getattr(t, "format", None) != 0:
            continue
        for (l, r), v in sorted(t.kernTable.items()):
            a, b = glyph_to_code.get(gid[l]), glyph_to_code.get(gid[r])
            if a is None or b is None:
                continue
            out.write("kern %d %d %d\n" % (a, b, v))


def first_name(i):
    for rec in font["name"].names:
        if rec.nameID == i and rec.platformID not in (0, 3):
            return rec.toUnicode()
    for rec in font["name"].names:
        if rec.nameID == i and rec.platformID != 3:
            return rec.toUnicode()
    for rec in font["name"].names:
        if rec.nameID == i:
            return rec.toUnicode()
    return None


for key, i in (("notice", 0), ("family", 1), ("fullname", 4)):
    t = first_name(i)
    if t is not None:
        out.write("%s %s\n" % (key, t[:511].replace("\n", " ")))

known = "cmap glyf head hhea hmtx loca maxp name post cvt  fpgm hdmx kern OS/2 prep "
for tag in font.reader.keys():
    if (tag + " ") in known:
        continue
    data = font.reader[tag]
    padded = data + b"\0" * ((4 - len(data) % 4) % 4)
    total = sum(struct.unpack(">%dL" % (len(padded) // 4), padded)) & 0xFFFFFFFF
    out.write("table %s %d %d\n" % (tag.replace(" ", "_"), len(data), total))
