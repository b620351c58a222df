"""Times FontForge opening each Type 1 font given (its glyphs loaded).
Writes "SECONDS FONTS"."""
import sys
import time

import fontforge


def main():
    paths = sys.argv[1:]
    start = time.perf_counter()
    for path in paths:
        font = fontforge.open(path)
        count = sum(1 for _ in font.glyphs())
        if count == 0:
            sys.exit(1)
        font.close()
    print("%.6f %d" % (time.perf_counter() - start, len(paths)))


if __name__ == "__main__":
    main()
