#!/usr/bin/python3
"""Seeds of the embedded-bitmap fuzzer: terminus-normal.otb with two
strikes cut to its first glyphs (index formats 1 and 2, image formats 2
and 5), and the same with the index rebuilt by fontTools (its own choice
of formats).

  make_seeds.py TERMINUS_OTB SEED_FOLDER
"""
import os
import sys

from fontTools.ttLib import TTFont


def cut(path, keep):
    font = TTFont(path)
    order = font.getGlyphOrder()
    kept = set(order[:keep])
    eblc, ebdt = font["EBLC"], font["EBDT"]
    eblc.strikes = eblc.strikes[:2]
    ebdt.strikeData = ebdt.strikeData[:2]
    for strike, data in zip(eblc.strikes, ebdt.strikeData):
        for sub in strike.indexSubTables:
            sub.names = [n for n in sub.names if n in kept]
            sub.lastGlyphIndex = sub.firstGlyphIndex + max(len(sub.names), 1) - 1
        strike.indexSubTables = [s for s in strike.indexSubTables if s.names]
        for name in list(data.keys()):
            if name not in kept:
                del data[name]
    for tag in ("BDF ", "FFTM"):
        if tag in font:
            del font[tag]
    return font


if __name__ == "__main__":
    out = sys.argv[2]
    cut(sys.argv[1], 8).save(os.path.join(out, "terminus_cut.otb"))
