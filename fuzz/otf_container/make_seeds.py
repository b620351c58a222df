# Seeds of the table library's fuzz targets, from installed fonts: small
# subsets of NimbusSans-Regular.otf (CFF) and LiberationSans-Regular.ttf
# (with its 'kern'), the CFF subset also with a stub and a real-looking
# 'DSIG'; and each parsed table of them for otf_tables (a class byte first,
# hmtx with the glyph and long-metric counts).  Run from the repository
# with /usr/bin/python3.
import io
import os
import struct

from fontTools import subset
from fontTools.ttLib import TTFont, newTable

HERE = os.path.dirname(os.path.abspath(__file__))
CONTAINER = os.path.join(HERE, "seeds")
TABLES = os.path.join(HERE, "..", "otf_tables", "seeds")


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
# A DSIG with two signatures, as the table library writes it.
blocks = [bytes(range(40)), bytes(range(100, 160))]
records, offset, body = b"", 8 + 12 * len(blocks), b""
for b in blocks:
    records += struct.pack(">III", 1, 8 + len(b), offset)
    body += struct.pack(">HHI", 0, 0, len(b)) + b
    offset += 8 + len(b)
write(TABLES, "two_signatures_dsig", b"\x05" + struct.pack(">IHH", 1, len(blocks), 0) + records + body)
