"""Builds a TrueType font from 'glyf' entries and programs made by the
model, for the instruction tests (ots-sanitize and FreeType then look at
it).  The names, character map and vertical metrics come from a source
font; the entries, the CVT, 'fpgm', 'prep' and the 'maxp' program maxima
from the files given.

Arguments: SOURCE GLYF LOCA META OUTPUT.  LOCA holds one 32-bit offset
per glyph and one more; META is text: "name ADVANCE NAME" per glyph in
glyph order, "cvt V...", "fpgm HEX", "prep HEX" and "maxp FIELD VALUE".

With the argument "dump FONT GLYPHS... OUTPUT" it writes instead the
assembly of 'fpgm', 'prep' and the named glyphs' programs (one block per
program, headed "== NAME").
"""
import array
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import Glyph


def program(data):
    p = ttProgram.Program()
    p.fromBytecode(data)
    return p


def build(source, glyf, loca, meta, target):
    src = TTFont(source, lazy=True)
    names, advances, cvt, maxp = [], {}, [], {}
    fpgm = prep = b""
    for line in open(meta):
        w = line.split()
        if not w:
            continue
        if w[0] == "name":
            advances[w[2]] = int(w[1])
            names.append(w[2])
        elif w[0] == "cvt":
            cvt = [int(v) for v in w[1:]]
        elif w[0] == "fpgm":
            fpgm = bytes.fromhex(w[1]) if len(w) > 1 else b""
        elif w[0] == "prep":
            prep = bytes.fromhex(w[1]) if len(w) > 1 else b""
        elif w[0] == "maxp":
            maxp[w[1]] = int(w[2])
    data = open(glyf, "rb").read()
    raw = open(loca, "rb").read()
    offsets = struct.unpack(">%dL" % (len(raw) // 4), raw)
    glyphs, metrics = {}, {}
    scratch = newTable("glyf")
    scratch.glyphs = {}
    for i, name in enumerate(names):
        entry = data[offsets[i]:offsets[i + 1]]
        g = Glyph(entry) if entry else Glyph()
        g.expand(scratch)
        glyphs[name] = g
        xmin = struct.unpack(">h", entry[2:4])[0] if len(entry) >= 10 else 0
        metrics[name] = (advances[name], xmin)
    fb = FontBuilder(src["head"].unitsPerEm, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {u: n for u, n in src.getBestCmap().items() if n in glyphs}
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    hhea = src["hhea"]
    fb.setupHorizontalHeader(ascent=hhea.ascent, descent=hhea.descent)
    fb.setupNameTable({"familyName": "Kip Instructed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    font = fb.font
    font["fpgm"] = newTable("fpgm")
    font["fpgm"].program = program(fpgm)
    font["prep"] = newTable("prep")
    font["prep"].program = program(prep)
    font["cvt "] = newTable("cvt ")
    font["cvt "].values = array.array("h", cvt)
    fb.setupMaxp()
    m = font["maxp"]
    m.maxZones = 1
    m.maxTwilightPoints = 0
    m.maxStorage = 0
    m.maxFunctionDefs = 1
    m.maxInstructionDefs = 0
    for field, value in maxp.items():
        setattr(m, field, value)
    font.save(target)


def dump(font_path, names, target):
    font = TTFont(font_path)
    with open(target, "w") as out:
        for tag in ("fpgm", "prep"):
            out.write("== %s\n%s\n" % (tag, "\n".join(font[tag].program.getAssembly())))
        glyf = font["glyf"]
        for name in names:
            g = glyf[name]
            asm = g.program.getAssembly() if hasattr(g, "program") else []
            out.write("== %s\n%s\n" % (name, "\n".join(asm)))


def main():
    if sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3:-1], sys.argv[-1])
    else:
        build(*sys.argv[1:6])


if __name__ == "__main__":
    main()
