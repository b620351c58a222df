#!/usr/bin/python3
"""The peer of the Type 1 writing benchmark: FontForge opens the font once
(untimed) and generates it as a PFB TIMES times; prints the processor
seconds of the generating (the machines are shared, so wall time says
little).

Usage: fontforge_generate.py TIMES FONT [OUT.pfb]
"""
import os
import sys
import tempfile
import time

import fontforge

times = int(sys.argv[1])
font = fontforge.open(sys.argv[2])
out = sys.argv[3] if len(sys.argv) > 3 else os.path.join(tempfile.mkdtemp(), "peer.pfb")
start = time.process_time()
for _ in range(times):
    font.generate(out)
elapsed = time.process_time() - start
font.close()
try:
    os.remove(out)
except OSError:
    pass
print("%.6f" % elapsed)
