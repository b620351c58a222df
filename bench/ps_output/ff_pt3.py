"""Times FontForge writing a font as a Type 3 program (".pt3"), the font
opened first (not timed).  Usage: ff_pt3.py FONT OUTPUT ROUNDS.
Writes "SECONDS ROUNDS GLYPHS": the time of all rounds, their number and
how many glyph procedures the written program holds (its CharProcs)."""
import re
import sys
import time

import fontforge


def main():
    path, output, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    font = fontforge.open(path)
    start = time.perf_counter()
    for _ in range(rounds):
        font.generate(output)
    seconds = time.perf_counter() - start
    with open(output, "rb") as f:
        found = re.search(rb"/CharProcs (\d+) dict", f.read())
    print("%.6f %d %d" % (seconds, rounds, int(found.group(1)) if found else 0))


if __name__ == "__main__":
    main()
