"""Times FontForge writing a font as a Type 1 program (".pfb") as many
times as there are masters, the font opened first (not timed).  Usage:
ff_type1.py FONT OUTPUT MASTERS ROUNDS.  Writes "SECONDS ROUNDS"."""
import sys
import time

import fontforge


def main():
    path, output, masters, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    font = fontforge.open(path)
    start = time.perf_counter()
    for _ in range(rounds):
        for _ in range(masters):
            font.generate(output)
    print("%.6f %d" % (time.perf_counter() - start, rounds))


if __name__ == "__main__":
    main()
