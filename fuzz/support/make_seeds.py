#!/usr/bin/python3
"""Writes the seeds of the fuzz targets whose inputs are made from real files.

    fuzz/support/make_seeds.py [type1-font-folder]

The folder holds the URW base-35 Type 1 fonts (.t1 and .afm; Debian's
fonts-urw-base35 installs them in /usr/share/fonts/type1/urw-base35).  Glyph
outlines are read with fontTools; the engine's stored forms (byte-stream
integers, contour streams, packed images) are written here the way the engine
writes them.  The program's own resources and test fixtures are copied.
Run from the repository; the seeds it writes are committed.
"""
import random
import shutil
import struct
import subprocess
import sys
from pathlib import Path

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.t1Lib import T1Font

ROOT = Path(__file__).resolve().parents[2]
FONTS = Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/type1/urw-base35")
FUZZ = ROOT / "fuzz"


def write(target, name, data):
    folder = FUZZ / target / "seeds"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


# ---- glyph outlines ----------------------------------------------------------

_fonts = {}


def outline(font, glyph):
    """The glyph's contours: lists of ("move"|"line", (x, y)) and ("curve", (c1, c2, p))."""
    if font not in _fonts:
        f = T1Font(str(FONTS / f"{font}.t1"))
        _fonts[font] = f.getGlyphSet()
    pen = DecomposingRecordingPen(_fonts[font])
    _fonts[font][glyph].draw(pen)
    contours = []
    for op, args in pen.value:
        if op == "moveTo":
            contours.append([("move", tuple(map(round, args[0])))])
        elif op == "lineTo":
            contours[-1].append(("line", tuple(map(round, args[0]))))
        elif op == "curveTo":
            contours[-1].append(("curve", tuple(tuple(map(round, p)) for p in args)))
    return contours


def curves(font, glyph):
    """Every curve of the glyph as its four points."""
    out = []
    for contour in outline(font, glyph):
        prev = None
        for kind, pts in contour:
            if kind == "curve":
                out.append((prev,) + pts)
                prev = pts[2]
            else:
                prev = pts
    return out


# ---- the engine's byte-stream integers ------------------------------------------


def put_int(v):
    m = abs(v)
    if m <= 107:
        return bytes([v + 139])
    if m <= 1131:
        w = m - 108
        return bytes([(247 if v > 0 else 251) + (w >> 8), w & 0xFF])
    return b"\xff" + struct.pack(">i", v)


def contour_stream(masters):
    """The stream form of a contour whose masters are lists of contours with
    the same node kinds; answers the bytes and the node count."""
    nodes = []  # (code, [points of master 0], [points of master 1], ...)
    for subpaths in zip(*masters):
        for items in zip(*subpaths):
            kind = items[0][0]
            code = {"move": 0, "line": 1, "curve": 3}[kind]
            pts = [[it[1]] if kind != "curve" else [it[1][2], it[1][0], it[1][1]] for it in items]
            nodes.append((code, pts))
    n_masters = len(masters)
    size = sum(2 + 4 * n_masters * len(p[0]) for _, p in nodes)
    out = bytearray(put_int(n_masters) + put_int(size) + put_int(len(nodes)))
    prev = [(0, 0)] * n_masters
    for code, pts in nodes:
        out.append(code)
        for k in range(len(pts[0])):
            for m in range(n_masters):
                x, y = pts[m][k]
                out += put_int(x - prev[m][0]) + put_int(y - prev[m][1])
                prev[m] = (x, y)
    return out, len(nodes)


def flag_words(count, per_word, bits_per_node, rng):
    out = bytearray()
    for _ in range((count + per_word - 1) // per_word):
        word = rng.getrandbits(per_word * bits_per_node)
        out += put_int(struct.unpack(">i", struct.pack(">I", word))[0])
    return out


def contour_flag_seeds():
    rng = random.Random(35)
    for font, glyph in [("NimbusSans-Regular", "a"), ("NimbusSans-Bold", "g"), ("P052-Roman", "S"),
                        ("NimbusSans-Regular", "B")]:
        stream, count = contour_stream([outline(font, glyph)])
        marks = flag_words(count, 16, 2, rng)
        selection = flag_words(count, 32, 1, rng)
        write("engine_contour_flags", f"{font}-{glyph}", stream + marks + selection)
    # Two masters: the outline and the same outline moved.
    base = outline("NimbusSans-Regular", "o")
    moved = [[(k, tuple((x + 37, y - 11) for x, y in p) if k == "curve" else (p[0] + 37, p[1] - 11))
              for k, p in c] for c in base]
    stream, count = contour_stream([base, moved])
    write("engine_contour_flags", "two-masters-o", stream + flag_words(count, 16, 2, rng) + flag_words(count, 32, 1, rng))
    # 40 nodes: three words of marks, two of selection, the last cut short.
    square = [[("move", (0, 0))] + [("line", (i * 10, (i % 2) * 10)) for i in range(1, 40)]]
    stream, count = contour_stream([square])
    write("engine_contour_flags", "forty-nodes-cut", (stream + flag_words(count, 16, 2, rng) + flag_words(count, 32, 1, rng))[:-3])


# ---- curve pairs ------------------------------------------------------------------


def fixed_pair(a, b):
    vals = [round(c * 65536) for p in a + b for c in p]
    return struct.pack("<16i", *vals)


def bezier_seeds():
    o = curves("NimbusSans-Regular", "O")
    s = curves("P052-Roman", "S")
    g = curves("NimbusSans-Bold", "g")
    write("bezier_crossing", "adjacent-O", fixed_pair(o[0], o[1]))
    write("bezier_crossing", "same-curve", fixed_pair(s[2], s[2]))
    shifted = tuple((x + 40, y + 25) for x, y in o[1])
    write("bezier_crossing", "O-over-shifted-O", fixed_pair(o[1], shifted))
    write("bezier_crossing", "S-against-g", fixed_pair(s[0], g[1]))
    # An inner and an outer curve of one glyph, and a curve against a flat one.
    write("bezier_crossing", "inner-outer-O", fixed_pair(o[0], o[-1]))
    flat = (s[1][0], s[1][0], s[1][3], s[1][3])
    write("bezier_crossing", "curve-against-line", fixed_pair(s[1], flat))
    # Short inputs take 16-bit values scaled by 64.
    write("bezier_crossing", "short-small", struct.pack("<10h", 0, 0, 100, 200, 300, 200, 400, 0, 0, 150))


# ---- packed images ----------------------------------------------------------------


def rasterize(font, glyph, ppem):
    """A one-bit image of the glyph (0 ink, 1 background), nonzero winding."""
    segs = []
    scale = ppem / 1000.0
    for contour in outline(font, glyph):
        pts = []
        prev = None
        for kind, p in contour:
            if kind == "curve":
                for i in range(1, 9):
                    t = i / 8
                    mt = 1 - t
                    x = mt ** 3 * prev[0] + 3 * mt * mt * t * p[0][0] + 3 * mt * t * t * p[1][0] + t ** 3 * p[2][0]
                    y = mt ** 3 * prev[1] + 3 * mt * mt * t * p[0][1] + 3 * mt * t * t * p[1][1] + t ** 3 * p[2][1]
                    pts.append((x, y))
                prev = p[2]
            else:
                pts.append(p)
                prev = p
        pts = [(x * scale, y * scale) for x, y in pts]
        segs += list(zip(pts, pts[1:] + pts[:1]))
    xs = [p[0] for s in segs for p in s]
    ys = [p[1] for s in segs for p in s]
    x0, y1 = int(min(xs)) - 1, int(max(ys)) + 1
    width, height = int(max(xs)) - x0 + 2, y1 - int(min(ys)) + 2
    row_bytes = (width + 15) // 16 * 2
    bits = bytearray(b"\xff" * row_bytes * height)
    for row in range(height):
        y = y1 - row - 0.5
        crossings = []
        for (ax, ay), (bx, by) in segs:
            if (ay <= y) != (by <= y):
                crossings.append((ax + (y - ay) * (bx - ax) / (by - ay), 1 if by > ay else -1))
        crossings.sort()
        for col in range(width):
            x = x0 + col + 0.5
            if sum(d for cx, d in crossings if cx < x) != 0:
                bits[row * row_bytes + col // 8] &= ~(0x80 >> (col % 8)) & 0xFF
    return width, height, bits


def pack(bits):
    """The run-length records: a run of 3 or more equal bytes (up to 129) is
    one repeat record; the bytes between runs go in literal records of up to
    128 bytes."""
    out = bytearray()

    def literal(chunk):
        for i in range(0, len(chunk), 128):
            part = chunk[i:i + 128]
            out.append(len(part) - 1)
            out.extend(part)

    start = i = 0
    while i < len(bits):
        run = 1
        while run < 129 and i + run < len(bits) and bits[i + run] == bits[i]:
            run += 1
        if run >= 3:
            literal(bits[start:i])
            out.extend([(1 - run) & 0xFF, bits[i]])
            i += run
            start = i
        else:
            i += run
    literal(bits[start:])
    return out


def packed_image(width, height, records):
    return struct.pack("<hh", width, height) + bytes(records)


def packed_image_seeds():
    for font, glyph, ppem in [("NimbusSans-Regular", "a", 24), ("P052-Roman", "g", 40),
                              ("NimbusSans-Bold", "W", 64)]:
        w, h, bits = rasterize(font, glyph, ppem)
        write("engine_packed_image", f"{font}-{glyph}-{ppem}", packed_image(w, h, pack(bits)))
    write("engine_packed_image", "blank-16x16", packed_image(16, 16, pack(b"\xff" * 32)))
    # Records cut short by the end of the data, and a run past the image.
    write("engine_packed_image", "cut-literal", packed_image(16, 2, [5, 1, 2, 3]))
    write("engine_packed_image", "run-past-image", packed_image(8, 2, [0x81, 0x00, 0x00, 0x55]))
    write("engine_packed_image", "negative-width", packed_image(-8, 2, [0x81, 0x00]))
    write("engine_packed_image", "zero-height", packed_image(100, 0, [0x00, 0x12]))


# ---- text -------------------------------------------------------------------------


def text_seeds():
    strings = (ROOT / "app/resources/strings/Localizable.strings").read_bytes()
    write("text_decode", "utf16le-strings", strings)
    units = strings[2:]
    be = b"\xfe\xff" + b"".join(units[i + 1:i + 2] + units[i:i + 1] for i in range(0, len(units) - 1, 2))
    write("text_decode", "utf16be-strings", be)
    write("text_decode", "utf8-bom", b"\xef\xbb\xbf" + "Café, Ærø, 字体, 🙂\n".encode())
    afm = (FONTS / "NimbusSans-Regular.afm").read_bytes()
    write("text_decode", "afm-head", afm[:3000])
    write("text_decode", "cp1252", "Notice ©, «Zoë» — €5\n".encode("cp1252"))
    write("text_decode", "utf16le-lone-surrogate", b"\xff\xfe" + "ab".encode("utf-16-le") + b"\x00\xd8" + b"c\x00")
    write("text_decode", "utf16-odd-length", b"\xff\xfeA\x00B")
    write("text_decode", "bom-then-cp1252", b"\xef\xbb\xbf" + "Zoë".encode("cp1252"))
    shutil.copy(ROOT / "app/tests/data/res/test_list.txt", FUZZ / "text_decode/seeds/list")

    samples = [
        (3, "フォント編集 ｶﾀｶﾅ", "cp932"), (4, "字型編輯", "cp950"), (5, "字体编辑", "gbk"),
        (6, "글꼴 편집", "cp949"), (1, "Café ƒ ∆", "mac_roman"), (7, "خط عربي", "cp1256"),
        (8, "גופן", "cp1255"), (9, "Γραμματοσειρά", "cp1253"), (10, "Шрифт", "cp1251"),
        (11, "แบบอักษร", "cp874"), (2, "Zoë €", "cp1252"),
    ]
    for index, text, codec in samples:
        write("code_page", f"{codec}-to-utf8", bytes([index + 1, 1]) + text.encode(codec))
        write("code_page", f"utf8-to-{codec}", bytes([1, index + 1]) + text.encode())
    # The single bytes of Windows' code page 932 that iconv lacks.
    write("code_page", "cp932-extra-bytes", bytes([4, 1]) + b"A\x80\xa0\xfd\xfe\xffB")
    write("code_page", "cp932-cut-sequence", bytes([4, 1]) + "編".encode("cp932")[:1])
    write("code_page", "bad-index", bytes([0, 13]) + b"text")

    locales = ("409\tEnglish\tUnited States\n40C\tFrench\tFrance\r\n407\tGerman\tGermany\n"
               "411\tJapanese\tJapan\n804\tChinese\tPRC\n0\tNone\tZero\nxyz\tBad\tId\n"
               "412\t\tNo name\n419\tRussian\n416\tPortuguese\tBrazil")
    write("locales", "languages", locales.encode())
    write("locales", "long-line", b"409\tEnglish\tUS\n" + b"40C\t" + b"F" * 1100 + b"\tFrance\n41D\tSwedish\tSweden\n")
    write("locales", "duplicates", b"409\tEnglish\tA\n409\tAnglais\tB\n40C\tEnglish\tC\nFFFFFFFF\tMax\t\n100000000\tOver\t\n")

    for path in sorted((ROOT / "app/resources/strings").glob("*.strings")) + \
            sorted((ROOT / "app/tests/data/res").iterdir()) + [ROOT / "app/resources/str/105.str"]:
        shutil.copy(path, FUZZ / "resources/seeds" / path.name)

    disasm = subprocess.run(["t1disasm", str(FONTS / "NimbusSans-Regular.t1")], capture_output=True).stdout
    write("stream_text", "afm-head", b"\x20" + afm[:4000])
    write("stream_text", "t1disasm-head", b"\x3f" + disasm[:4000])
    write("stream_text", "number-fields",
          b"\x07" + b"0\n-2147483648\n4294967296\nFFFF\n0x1F\n000000001\n123456789A\n1,5\n-0.25\n-\n\nzz\n")
    write("stream_text", "line-ends", b"\x03" + b"ab\r\ncd\rlonger line\n\x00nul\n\r\nlast")


def font_file_seeds():
    """A real font as a segmented (PFB) file, and the hexadecimal part of it
    as text; the first byte picks the reader, the second the chunk size."""
    font = str(FONTS / "StandardSymbolsPS.t1")
    pfb = subprocess.run(["t1binary", font], capture_output=True, check=True).stdout
    write("pfb_hex", "real-pfb", b"\x00\x0f" + pfb)
    pfa = subprocess.run(["t1ascii", font], capture_output=True, check=True).stdout
    start = pfa.index(b"eexec") + len(b"eexec")
    write("pfb_hex", "real-pfa-hex", b"\x01\x3c" + pfa[start:start + 6000])


def main():
    (FUZZ / "resources/seeds").mkdir(parents=True, exist_ok=True)
    contour_flag_seeds()
    bezier_seeds()
    packed_image_seeds()
    text_seeds()
    font_file_seeds()


if __name__ == "__main__":
    main()
