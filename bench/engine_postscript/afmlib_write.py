#!/usr/bin/python3
"""The peer of the metrics-writer benchmark: fontTools' afmLib writing an
AFM file it has read (the reading is not timed).

Usage: afmlib_write.py IN.afm OUT.afm REPEAT
Prints the best processor seconds of REPEAT writes.
"""
import sys
import time

from fontTools import afmLib

source, target, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
afm = afmLib.AFM(source)
best = None
for _ in range(repeat):
    start = time.process_time()
    afm.write(target)
    spent = time.process_time() - start
    best = spent if best is None else min(best, spent)
print("%.6f" % best)
