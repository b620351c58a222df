"""The glyph names of a Type 1 font (fontTools' t1Lib), one a line.
Arguments: the font, then the file to write."""
import sys

from fontTools.t1Lib import T1Font


def main(path, out):
    font = T1Font(path)
    font.parse()
    with open(out, "w", encoding="ascii") as f:
        for name in sorted(font["CharStrings"].keys()):
            f.write(name + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[-1])
