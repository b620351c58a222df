#!/usr/bin/python3
"""Checks a multiple-master metrics file (.mmm) field by field with Python's
struct module against the font it was written from.

Usage: check_mmm.py FILE.mmm FONT.txt BASE NAMES.nam

FONT.txt, dumped by the test from the engine font (not from the writer):
  F <em> <masters> <axes> <fixed pitch> <charset> <family class> <italic flag>
    <underline position> <underline thickness>
  N <font name>          (rest of the line)
  U <notice>             (rest of the line)
  G <name> <advance per master ...>            per glyph, in glyph order
  K <left> <right> <value per master ...>      per kerning pair, in order
  M <ascender> <descender> <x height> <cap height> <average width>
    <maximum width> <StdVW> <StdHW> <force bold> <left> <bottom> <right> <top>
  A <name> <short name> <tag> <design,normalised ...>       per axis
  P <corner position per axis ...>  <design coordinate per axis ...> per master
  D <design-name text>                           per design-name entry

Glyph codes follow Windows code page 1252 (Python's codec, without Z caron,
z caron and the five undefined codes, as the engine's table) named by the
glyph-name table NAMES.nam (the first name of each Unicode value; the first
code of a name; code 0 never encodes).  Prints "ok", or one line per
difference.
"""
import math
import struct
import sys

path, fontpath, base, names = sys.argv[1:5]
UV2NAME = {}
for line in open(names, encoding="latin-1"):
    w = line.split()
    if len(w) >= 2 and not line.startswith("%") and not w[1].startswith("!"):
        UV2NAME.setdefault(int(w[0], 0), w[1])
data = open(path, "rb").read()
errors = []


def check(what, got, want):
    if got != want:
        errors.append(("%s: %r, expected %r" % (what, got, want))[:300])


def u16(at):
    return struct.unpack_from("<H", data, at)[0]


def s16(at):
    return struct.unpack_from("<h", data, at)[0]


def u32(at):
    return struct.unpack_from("<I", data, at)[0]


def text(at, n):
    return data[at:at + n].split(b"\0")[0].decode("latin-1")


glyphs, pairs, masters_info, axes_info, positions, designs = [], [], [], [], [], []
for line in open(fontpath, encoding="latin-1").read().split("\n"):
    if not line:
        continue
    kind, rest = line[0], line[2:]
    w = rest.split(" ")
    if kind == "F":
        em, nmasters, naxes, fixed, charset, family, italic, upos, uthick = map(int, w)
    elif kind == "N":
        fontname = rest
    elif kind == "U":
        notice = rest
    elif kind == "G":
        glyphs.append((w[0], [int(x) for x in w[1:]]))
    elif kind == "K":
        pairs.append((w[0], w[1], [int(x) for x in w[2:]]))
    elif kind == "M":
        masters_info.append([int(x) for x in w])
    elif kind == "A":
        axes_info.append((w[0], w[1], w[2], [tuple(float(v) for v in p.split(",")) for p in w[3:]]))
    elif kind == "P":
        positions.append([float(x) for x in w])
    elif kind == "D":
        designs.append(rest)

# Classes by code page 1252.
first_code = {}
for c in range(256):
    if c in (0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E):
        continue
    try:
        ch = bytes([c]).decode("cp1252")
    except UnicodeDecodeError:
        continue
    name = UV2NAME.get(ord(ch))
    if name and name not in first_code:
        first_code[name] = c
code_glyph = {}
unencoded = []
for i, (name, _) in enumerate(glyphs):
    if name == ".notdef":
        continue
    c = first_code.get(name, -1)
    if c > 0:
        code_glyph[c] = i
    else:
        unencoded.append(i)
glyph_code = {g: c for c, g in code_glyph.items()}
unencoded_index = {g: k for k, g in enumerate(unencoded)}
by_name = {name: i for i, (name, _) in reversed(list(enumerate(glyphs)))}
codes = sorted(code_glyph)
first = codes[0] if codes and codes[0] < 255 else 255
last = codes[-1] if codes and codes[-1] >= 1 else 0
nwidths = max(0, last - first + 1)
name_block = b"".join(glyphs[g][0].encode("latin-1") + b"\0" for g in unencoded)

enc_pairs, unenc_pairs = [], []
for c in range(first, last + 1):
    if c not in code_glyph:
        continue
    left = glyphs[code_glyph[c]][0]
    for l, r, v in pairs:
        if l == left and glyph_code.get(by_name[r], 0) > 0:
            enc_pairs.append((c, glyph_code[by_name[r]], v))
for k, g in enumerate(unencoded):
    for l, r, v in pairs:
        if l == glyphs[g][0] and unencoded_index.get(by_name[r], 0) >= 1:
            enc = unencoded_index[by_name[r]]
            unenc_pairs.append((k, enc, v))

# Header.
check("version", u16(0), 0x107)
check("flags", u16(2), 3 + (8 if fixed else 0))
check("notice", text(4, 72), notice[:72])
check("version text", text(76, 8), "001.000")
check("font name", data[84:164].rstrip(b"\0").decode("latin-1"), (fontname or "Untitled")[:80])
check("style", u16(164) & 0x701, (0x200 if any(a[0].lower() == "weight" for a in axes_info) else 0) + italic)
check("family", data[166], family << 4)
check("charset", u16(168), charset)
check("first", u16(170), first)
check("last", u16(172), last)
space = by_name.get("space")
check("default", u16(174), glyph_code[space] - first if space in glyph_code else first)
check("encoded pairs", u16(178), len(enc_pairs))
check("unencoded glyphs", u16(182), len(unencoded))
check("name bytes", u16(184), len(name_block))
check("unencoded pairs", u16(186), len(unenc_pairs))
check("em", (u16(188), u16(190)), (em, em))
check("644", u32(192), 644)
check("axes", u16(196), naxes)
check("masters", u16(198), nmasters)
check("design names", u16(200), len(designs))
check("base", text(202, 6), base[:5])
check("menu name", len(text(208, 32)) <= 7, True)
check("reserved", data[240:320] + data[332:340] + data[352:376], bytes(112))

# Sections in order, each at its alignment.
names_at = 376
check("name offset", u32(320), names_at if unencoded else 0)
check("names", data[names_at:names_at + len(name_block)], name_block)
enc_at = names_at + len(name_block)
enc_at += enc_at % 2
check("encoded pair offset", u32(324), enc_at if enc_pairs else 0)
for k, (l, r, _) in enumerate(enc_pairs):
    check("encoded pair %d" % k, (data[enc_at + 2 * k], data[enc_at + 2 * k + 1]), (l, r))
un_at = (enc_at + 2 * len(enc_pairs) + 3) // 4 * 4
check("unencoded pair offset", u32(328), un_at if unenc_pairs else 0)
for k, (l, r, _) in enumerate(unenc_pairs):
    check("unencoded pair %d" % k, struct.unpack_from("<HH", data, un_at + 4 * k), (l, r))
axis_at = (un_at + 4 * len(unenc_pairs) + 3) // 4 * 4
check("axis offset", u32(340), axis_at)
at = 4 * naxes
for a, (name, short, tag, points) in enumerate(axes_info):
    check("axis %d offset" % a, u32(axis_at + 4 * a), at)
    r = axis_at + at
    check("axis %d size" % a, u16(r), 108 + 8 * len(points))
    check("axis %d short name" % a, text(r + 2, 32), short)
    check("axis %d name" % a, text(r + 34, 32), name)
    want_tag = (" " + tag + " ").lower()
    check("axis %d tag" % a, data[r + 66:r + 72], want_tag.encode() + bytes(6 - len(want_tag)))
    check("axis %d range" % a, (s16(r + 72), s16(r + 74), u16(r + 76)), (int(points[0][0]), int(points[-1][0]), len(points)))
    check("axis %d words" % a, (data[r + 78:r + 100], u32(r + 100), u32(r + 104)), (bytes(22), 108, 0))
    for p, (d, n) in enumerate(points):
        got = struct.unpack_from("<hHi", data, r + 108 + 8 * p)
        check("axis %d point %d" % (a, p), got, (int(d), 0, int(-(-n * 65536 // 1))))
    at += 108 + 8 * len(points)
master_at = axis_at + at
check("master offset", u32(344), master_at)
block = 152 + 6 * naxes + 2 * nwidths + 2 * len(unencoded) + 2 * len(enc_pairs) + 2 * len(unenc_pairs)
for m in range(nmasters):
    check("master %d offset" % m, u32(master_at + 4 * m), 4 * nmasters + block * m)
    b = master_at + 4 * nmasters + block * m
    asc, desc, xh, cap, avg, mx, stdvw, stdhw, bold, l, bt, rt, tp = masters_info[m]
    check("master %d box" % m, struct.unpack_from("<hhhh", data, b), (l, bt, rt, tp))
    check("master %d matrix" % m, struct.unpack_from("<iiiiii", data, b + 8)[:4], (66, 0, 0, 66))
    over = max(0, max(0, -bt) + tp - em)
    check("master %d values" % m, struct.unpack_from("<hhhhhhhhhhhhhhhhhhhhhhhhhh", data, b + 32),
          (asc, round(over * 1000 / em), 800 if bold else 400, avg, mx, cap, xh, asc, -desc, 0, stdvw, 0, stdhw, 0,
           -500, 250, 500, 500, -upos, uthick, 50, 100, 25, 25, math.ceil((xh - uthick) / 2 - 0.5), uthick))
    check("master %d zeros" % m, data[b + 84:b + 124], bytes(40))
    widths_at = 152 + 6 * naxes
    uw = widths_at + 2 * nwidths
    ev = uw + 2 * len(unencoded)
    uv = ev + 2 * len(enc_pairs)
    check("master %d offsets" % m, struct.unpack_from("<IIIIIII", data, b + 124),
          (152, 152 + 4 * naxes, widths_at, uw if unencoded else 0, ev if enc_pairs else 0, uv if unenc_pairs else 0, 0))
    check("master %d corners" % m, list(struct.unpack_from("<%di" % naxes, data, b + 152)),
          [int(p * 65536) for p in positions[m][:naxes]])
    check("master %d design" % m, list(struct.unpack_from("<%dh" % naxes, data, b + 152 + 4 * naxes)),
          [int(p) for p in positions[m][naxes:]])
    want = [glyphs[code_glyph[c]][1][m] if c in code_glyph else avg for c in range(first, last + 1)]
    check("master %d widths" % m, list(struct.unpack_from("<%dh" % nwidths, data, b + widths_at)), want)
    check("master %d unencoded widths" % m, list(struct.unpack_from("<%dh" % len(unencoded), data, b + uw)),
          [glyphs[g][1][m] for g in unencoded])
    check("master %d encoded values" % m, list(struct.unpack_from("<%dh" % len(enc_pairs), data, b + ev)),
          [v[m] for _, _, v in enc_pairs])
    check("master %d unencoded values" % m, list(struct.unpack_from("<%dh" % len(unenc_pairs), data, b + uv)),
          [v[m] for _, _, v in unenc_pairs])
design_at = master_at + 4 * nmasters + block * nmasters
check("design offset", u32(348), design_at)
for k, want in enumerate(designs):
    check("design %d" % k, data[design_at + 32 * k:design_at + 32 * k + 32], want.encode("latin-1") + bytes(32 - len(want)))
check("size", len(data), design_at + 32 * len(designs))
print("\n".join(errors[:40]) if errors else "ok")
