"""What the fidelity test expects of a source font, by fontTools: one line of
line metrics and style bits, then every 'name' record with its bytes.

    M hhea.ascent hhea.descent hhea.lineGap OS/2.usWinAscent usWinDescent
      sTypoAscender sTypoDescender sTypoLineGap fsSelection
    N platform encoding language nameID <bytes in hexadecimal>

Run as: fidelity_expect.py FONT OUTPUT (the answer goes to OUTPUT)."""
import sys

from fontTools.ttLib import TTFont


def main(path, out):
    font = TTFont(path, lazy=True)
    lines = []
    hhea = font["hhea"]
    os2 = font["OS/2"] if "OS/2" in font else None
    values = [hhea.ascent, hhea.descent, hhea.lineGap]
    if os2 is not None:
        values += [os2.usWinAscent, os2.usWinDescent, os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap,
                   os2.fsSelection]
    else:
        values += [-1] * 6
    lines.append("M " + " ".join(str(v) for v in values))
    if "name" in font:
        for r in font["name"].names:
            lines.append("N %d %d %d %d %s" % (r.platformID, r.platEncID, r.langID, r.nameID, r.toBytes().hex()))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
