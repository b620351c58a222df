"""FontForge's interpolateFonts on two fonts at a fraction, timed.
Arguments: the first font, the second, the fraction, then the file to
write: "seconds GLYPHS" (the time of the interpolation alone)."""
import sys
import time

import fontforge


def main(first, second, fraction, out):
    font = fontforge.open(first)
    start = time.perf_counter()
    blended = font.interpolateFonts(float(fraction), second)
    seconds = time.perf_counter() - start
    count = sum(1 for _ in blended.glyphs())
    with open(out, "w") as f:
        f.write("%r %d\n" % (seconds, count))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[-1])
