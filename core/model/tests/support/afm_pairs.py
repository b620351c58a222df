"""Writes the kerning pairs of an AFM file as fontTools.afmLib reads them,
one line "LEFT RIGHT VALUE" per pair (glyph names, font units), the pairs
of the re-encoding tests.

Arguments: AFM OUTPUT.
"""
import sys

from fontTools import afmLib

afm = afmLib.AFM(sys.argv[1])
with open(sys.argv[2], "w") as out:
    for (left, right), value in sorted(afm._kerning.items()):
        out.write("%s %s %r\n" % (left, right, value))
