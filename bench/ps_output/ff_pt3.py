"""Times FontForge writing a font as a Type 3 program (".pt3"), the font
opened first (not timed).  Usage: ff_pt3.py FONT OUTPUT ROUNDS.
Writes "SECONDS ROUNDS"."""
import sys
import time

import fontforge


def main():
    path, output, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    font = fontforge.open(path)
    start = time.perf_counter()
    for _ in range(rounds):
        font.generate(output)
    print("%.6f %d" % (time.perf_counter() - start, rounds))


if __name__ == "__main__":
    main()
