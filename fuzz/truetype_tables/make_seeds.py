#!/usr/bin/python3
"""Writes the seeds of the outline and metrics table fuzz target: small
subsets of installed fonts (TrueType with composites, CFF with metrics only,
a CJK member with vertical metrics), the table tests' device fixture, and a
font whose composites refer to each other."""
import io
import os
import shutil

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
FONTS = {
    "dejavu_composites.ttf": ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Aé\u01c4", 0),
    "nimbus_metrics.otf": ("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "Ag", 0),
    "cjk_vertical.otf": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "\u4e00", 0),
}


def subset_bytes(path, text, number):
    font = TTFont(path, fontNumber=number)
    options = subset.Options()
    options.hinting = True
    options.drop_tables = ["GSUB", "GPOS", "GDEF", "BASE", "VORG"]
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def cycle_bytes():
    """Glyphs A and B are composites whose first components name each other:
    built naming .notdef, then patched in the glyph data."""
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A", "B"])
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 100))
    pen.lineTo((100, 0))
    pen.closePath()
    glyphs = {".notdef": pen.glyph()}
    for name in ("A", "B"):
        g = Glyph()
        g.numberOfContours = -1
        components = []
        for dx in (10, 0):
            c = GlyphComponent()
            c.glyphName, c.x, c.y, c.flags = ".notdef", dx, 0, 0
            components.append(c)
        g.components = components
        glyphs[name] = g
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (500, 0) for n in glyphs})
    fb.setupHorizontalHeader()
    fb.setupMaxp()
    out = io.BytesIO()
    fb.font.save(out)
    data = bytearray(out.getvalue())
    font = TTFont(io.BytesIO(bytes(data)))
    glyf_offset = font.reader.tables["glyf"].offset
    locations = font["loca"].locations
    for glyph, other in ((1, 2), (2, 1)):
        at = glyf_offset + locations[glyph] + 10 + 2  # the first component's glyph index
        data[at:at + 2] = other.to_bytes(2, "big")
    return bytes(data)


def main():
    os.makedirs(SEEDS, exist_ok=True)
    for name, (path, text, number) in FONTS.items():
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(subset_bytes(path, text, number))
    with open(os.path.join(SEEDS, "composite_cycle.ttf"), "wb") as f:
        f.write(cycle_bytes())
    shutil.copy(os.path.join(HERE, "..", "..", "engine", "truetype", "tests", "data", "device_fixture.ttf"),
                os.path.join(SEEDS, "device_tables.ttf"))


if __name__ == "__main__":
    main()
