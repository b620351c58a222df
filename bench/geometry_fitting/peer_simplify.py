"""FontForge's simplify on a polyline, the peer of the curve fitter.

peer_simplify.py FILE ERROR REPEATS   FILE holds "x y" per line: the points
                                      become one open contour of lines, which
                                      FontForge simplifies within ERROR
                                      (lines merged, extrema not kept:
                                      a fit into few curves, as ours);
                                      prints the median seconds of REPEATS
                                      runs and the points left
"""
import sys
import time

import fontforge


def main():
    path, error, repeats = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    points = [tuple(float(v) for v in line.split()) for line in open(path) if line.strip()]
    times = []
    left = 0
    for _ in range(repeats):
        contour = fontforge.contour()
        contour.moveTo(*points[0])
        for x, y in points[1:]:
            contour.lineTo(x, y)
        start = time.perf_counter()
        contour.simplify(error, ("ignoreextrema", "mergelines"))
        times.append(time.perf_counter() - start)
        left = len(contour)
    times.sort()
    print(times[len(times) // 2], left)


if __name__ == "__main__":
    main()
