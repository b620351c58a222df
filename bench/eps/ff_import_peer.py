"""Times FontForge importing an EPS drawing into a glyph (importOutlines),
the given number of times.  Writes "SECONDS CONTOURS"."""
import sys
import time

import fontforge


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    font = fontforge.font()
    glyph = font.createChar(65)
    start = time.perf_counter()
    for _ in range(rounds):
        glyph.clear()
        glyph.importOutlines(path)
    seconds = time.perf_counter() - start
    print("%.6f %d" % (seconds / rounds, len(glyph.foreground)))


if __name__ == "__main__":
    main()
