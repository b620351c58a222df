"""Writes each glyph name of a font with fontTools.agl.toUnicode's value for
it: the code point when it answers exactly one, else -1.  Lines: NAME VALUE."""
import sys

from fontTools import agl
from fontTools.ttLib import TTFont


def main(path, out):
    for name in TTFont(path, lazy=True).getGlyphOrder():
        text = agl.toUnicode(name)
        out.write("%s %d\n" % (name, ord(text) if len(text) == 1 else -1))


if __name__ == "__main__":
    with open(sys.argv[2], "w") as f:
        main(sys.argv[1], f)
