"""Times fontTools' t1Lib reading and parsing each Type 1 program given
(its own PostScript interpreter).  Writes "SECONDS FONTS"."""
import sys
import time

from fontTools import t1Lib


def main():
    paths = sys.argv[1:]
    start = time.perf_counter()
    for path in paths:
        font = t1Lib.T1Font(path)
        font.parse()
    print("%.6f %d" % (time.perf_counter() - start, len(paths)))


if __name__ == "__main__":
    main()
