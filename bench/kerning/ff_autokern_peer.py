"""FontForge's autoKern on a font's glyph lists: the peer of the kerning
benchmark.  Arguments: FONT SEPARATION FIRSTS SECONDS (glyph names joined
by commas).  Writes "SECONDS PAIRS" and then one line "FIRST SECOND VALUE"
per pair made."""
import sys
import time

import fontforge


def main():
    path, separation, firsts, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    font = fontforge.open(path)
    for lookup in font.gpos_lookups:
        font.removeLookup(lookup)
    font.addLookup("kern", "gpos_pair", (), (("kern", (("latn", ("dflt",)),)),))
    font.addLookupSubtable("kern", "kern-1")
    first = [n for n in firsts.split(",") if n in font]
    second = [n for n in seconds.split(",") if n in font]
    start = time.perf_counter()
    font.autoKern("kern-1", separation, first, second)
    elapsed = time.perf_counter() - start
    pairs = []
    for name in first:
        for entry in font[name].getPosSub("kern-1"):
            if len(entry) >= 6 and entry[1] == "Pair":
                pairs.append((name, entry[2], entry[5]))
    print("%.6f %d" % (elapsed, len(pairs)))
    for a, b, v in pairs:
        print(a, b, v)


if __name__ == "__main__":
    main()
