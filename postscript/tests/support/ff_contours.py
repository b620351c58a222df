"""Oracle for the font reader's tests: FontForge's view of each Type 1 font
given.  Prints "font <TAB> path <TAB> glyph count", then per glyph
"name <TAB> contours <TAB> references"."""
import sys

import fontforge


def main():
    for path in sys.argv[1:]:
        font = fontforge.open(path)
        glyphs = list(font.glyphs())
        print("font\t%s\t%d" % (path, len(glyphs)))
        for g in glyphs:
            print("%s\t%d\t%d" % (g.glyphname, len(g.foreground), len(g.references)))
        font.close()


if __name__ == "__main__":
    main()
