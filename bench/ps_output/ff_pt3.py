"""Times FontForge writing a font as a Type 3 program (".pt3"), the font
opened first (not timed).  Usage: ff_pt3.py FONT OUTPUT ROUNDS.
Writes "SECONDS ROUNDS GLYPHS FIRST": the time of all rounds, their number,
how many glyph procedures the written program holds (its CharProcs) and
the time of the first round alone."""
import re
import sys
import time

import fontforge


def main():
    path, output, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    font = fontforge.open(path)
    start = time.perf_counter()
    first = 0.0
    for i in range(rounds):
        font.generate(output)
        if i == 0:
            first = time.perf_counter() - start
    seconds = time.perf_counter() - start
    with open(output, "rb") as f:
        found = re.search(rb"/CharProcs (\d+) dict", f.read())
    print("%.6f %d %d %.6f" % (seconds, rounds, int(found.group(1)) if found else 0, first))


if __name__ == "__main__":
    main()
