# Seeds of the table library's fuzz targets, from installed fonts: small
# subsets of NimbusSans-Regular.otf (CFF) and LiberationSans-Regular.ttf
# (with its 'kern'), the CFF subset also with a stub and a real-looking
# 'DSIG'; and each parsed table of them for otf_tables (a class byte first,
# hmtx with the glyph and long-metric counts, post and cmap with the glyph
# count), their cmap tables for otf_cmap (the glyph count first).  Run from the repository
# with /usr/bin/python3.
import io
import os
import struct

from fontTools import subset
from fontTools.ttLib import TTFont, newTable

HERE = os.path.dirname(os.path.abspath(__file__))
CONTAINER = os.path.join(HERE, "seeds")
TABLES = os.path.join(HERE, "..", "otf_tables", "seeds")
CMAPS = os.path.join(HERE, "..", "otf_cmap", "seeds")


def find(name):
    for root, _, files in os.walk("/usr/share/fonts"):
        if name in files:
            return os.path.join(root, name)
    raise SystemExit(name + " is missing")


def cut(path, text):
    font = TTFont(path)
    options = subset.Options()
    options.drop_tables = []
    options.legacy_kern = True
    options.glyph_names = True
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    return font


def save(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


nimbus = cut(find("NimbusSans-Regular.otf"), "AVTo")
liberation = cut(find("LiberationSans-Regular.ttf"), "AVTo")
write(CONTAINER, "nimbus_avto.otf", save(nimbus))
write(CONTAINER, "liberation_avto.ttf", save(liberation))
dsig = newTable("DSIG")
dsig.ulVersion, dsig.usFlag, dsig.usNumSigs, dsig.signatureRecords = 1, 0, 0, []
nimbus["DSIG"] = dsig
write(CONTAINER, "nimbus_dsig_stub.otf", save(nimbus))

for font, prefix in ((TTFont(io.BytesIO(save(nimbus))), "nimbus"), (TTFont(io.BytesIO(save(liberation))), "liberation")):
    raw = font.reader
    write(TABLES, prefix + "_head", b"\x00" + raw["head"])
    write(TABLES, prefix + "_hhea", b"\x01" + raw["hhea"])
    write(TABLES, prefix + "_maxp", b"\x02" + raw["maxp"])
    counts = struct.pack(">HH", font["maxp"].numGlyphs, font["hhea"].numberOfHMetrics)
    write(TABLES, prefix + "_hmtx", b"\x03" + counts + raw["hmtx"])
    if "kern" in raw:
        write(TABLES, prefix + "_kern", b"\x04" + raw["kern"])
    if "DSIG" in raw:
        write(TABLES, prefix + "_dsig", b"\x05" + raw["DSIG"])
    glyphs = struct.pack(">H", font["maxp"].numGlyphs)
    write(TABLES, prefix + "_name", b"\x06" + raw["name"])
    write(TABLES, prefix + "_os2", b"\x07" + raw["OS/2"])
    write(TABLES, prefix + "_post", b"\x08" + glyphs + raw["post"])
    write(TABLES, prefix + "_cmap", b"\x09" + glyphs + raw["cmap"])
    write(CMAPS, prefix + "_cmap", glyphs + raw["cmap"])
# A DSIG with two signatures, as the table library writes it.
blocks = [bytes(range(40)), bytes(range(100, 160))]
records, offset, body = b"", 8 + 12 * len(blocks), b""
for b in blocks:
    records += struct.pack(">III", 1, 8 + len(b), offset)
    body += struct.pack(">HHI", 0, 0, len(b)) + b
    offset += 8 + len(b)
write(TABLES, "two_signatures_dsig", b"\x05" + struct.pack(">IHH", 1, len(blocks), 0) + records + body)
# A cmap with formats 4, 6 and 12 beside each other.
seg = [(0x41, 0x43, 0xFFC0), (0xFFFF, 0xFFFF, 1)]
f4 = struct.pack(">HHHHHHH", 4, 16 + 8 * len(seg), 0, 2 * len(seg), 2, 0, 2)
f4 += b"".join(struct.pack(">H", e) for _, e, _ in seg) + b"\0\0"
f4 += b"".join(struct.pack(">H", s) for s, _, _ in seg) + b"".join(struct.pack(">H", d) for _, _, d in seg)
f4 += b"\0\0" * len(seg)
f6 = struct.pack(">HHHHH", 6, 14, 0, 0x61, 2) + struct.pack(">HH", 4, 5)
f12 = struct.pack(">HHIII", 12, 0, 28, 0, 1) + struct.pack(">III", 0x1F600, 0x1F602, 6)
subs = [(0, 3, f4), (1, 0, f6), (3, 10, f12)]
head, body = struct.pack(">HH", 0, len(subs)), b""
for p, e, data in subs:
    head += struct.pack(">HHI", p, e, 4 + 8 * len(subs) + len(body))
    body += data
write(CMAPS, "three_formats", struct.pack(">H", 10) + head + body)
