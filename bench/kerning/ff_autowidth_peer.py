"""FontForge's autoWidth on a font's glyphs: the peer of the Auto space
benchmark.  Arguments: FONT NAMES (glyph names joined by commas).  Each
named glyph gets zero sidebearings, then autoWidth spaces the selection with
the separation a vertical bar keeps (the font's own "l"'s two sidebearings).
Writes "SECONDS GLYPHS MEAN_WIDTH_CHANGE SEPARATION", the mean taken against
the glyphs' widths before they were squeezed."""
import sys
import time

import fontforge


def main():
    path, names = sys.argv[1], sys.argv[2].split(",")
    font = fontforge.open(path)
    l = font["l"]
    separation = int(round(l.left_side_bearing + l.right_side_bearing))
    used = [n for n in names if n in font and font[n].foreground]
    before = {n: font[n].width for n in used}
    font.selection.none()
    for n in used:
        g = font[n]
        g.left_side_bearing = 0
        g.right_side_bearing = 0
        font.selection.select(("more",), n)
    start = time.perf_counter()
    font.autoWidth(separation)
    elapsed = time.perf_counter() - start
    change = sum(abs(font[n].width - before[n]) for n in used) / max(1, len(used))
    print("%.6f %d %.2f %d" % (elapsed, len(used), change, separation))


if __name__ == "__main__":
    main()
