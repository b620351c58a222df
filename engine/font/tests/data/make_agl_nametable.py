#!/usr/bin/python3
# Writes agl.nam, a name table in the engine's name-table format, from the
# Adobe Glyph List that fontTools carries (python3-fonttools), and
# agl_expect.txt, what the table must answer:
#   N <name> <code> [<code> ...]   every code the name maps to
#   U <code> <name>                the name the code maps back to
# A code's primary name is the AGL for New Fonts name when there is one,
# else the first AGL name listed for it; every other name of the code is a
# secondary entry ("!"), reached by name only.  Lines of the AGL that map a
# name to a sequence of code points are left out.
import os
from fontTools import agl

here = os.path.dirname(os.path.abspath(__file__))
pairs = []
for line in agl._aglText.splitlines():
    if not line or line.startswith("#"):
        continue
    name, codes = line.split(";")
    codes = codes.split()
    if len(codes) != 1:
        continue
    pairs.append((name, int(codes[0], 16)))

first = {}
for name, code in pairs:
    first.setdefault(code, name)
primary = {code: agl.UV2AGL.get(code, name) for code, name in first.items()}

with open(os.path.join(here, "agl.nam"), "w", newline="\r\n") as out:
    out.write("%%BREVANT NAMETABLE\n% The Adobe Glyph List, written by make_agl_nametable.py\n")
    for name, code in pairs:
        mark = "" if primary[code] == name else "!"
        out.write("0x%.4X %s%s\n" % (code, mark, name))

codes_of = {}
for name, code in pairs:
    codes_of.setdefault(name, []).append(code)
with open(os.path.join(here, "agl_expect.txt"), "w") as out:
    for name, codes in sorted(codes_of.items()):
        out.write("N %s %s\n" % (name, " ".join(str(c) for c in codes)))
    for code, name in sorted(primary.items()):
        out.write("U %d %s\n" % (code, name))
