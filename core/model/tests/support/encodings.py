"""Writes the encodings the model tests register, built from fontTools.agl
and Python's codecs, with the values the codecs give for every byte.

Lines (fields separated by one space):
  unicode CODE NAME      the Unicode encoding: the glyph name of a value
  alt CODE NAME          a further name for a value
  vector ID BYTE NAME    an 8-bit encoding (1252 Windows-1252, 10000 Mac Roman)
  decode ID BYTE VALUE   the codec's value of the byte, -1 when it has none
"""
import sys

from fontTools import agl

ENCODINGS = {1252: "cp1252", 10000: "mac_roman"}


def main(out):
    single = {n: v[0] for n, v in agl.LEGACY_AGL2UV.items() if len(v) == 1}
    by_value = {}
    for name, value in sorted(single.items()):
        by_value.setdefault(value, []).append(name)
    chosen = {}
    for value, names in sorted(by_value.items()):
        preferred = agl.UV2AGL.get(value)
        chosen[value] = preferred if preferred in names else names[0]
        out.write("unicode %d %s\n" % (value, chosen[value]))
        for name in names:
            if name != chosen[value]:
                out.write("alt %d %s\n" % (value, name))

    def name_of(value):
        return chosen.get(value) or ("uni%04X" % value if value <= 0xFFFF else "u%05X" % value)

    for ident, codec in ENCODINGS.items():
        for byte in range(256):
            try:
                value = ord(bytes([byte]).decode(codec))
            except UnicodeDecodeError:
                value = -1
            out.write("decode %d %d %d\n" % (ident, byte, value))
            if value >= 0:
                out.write("vector %d %d %s\n" % (ident, byte, name_of(value)))


if __name__ == "__main__":
    with open(sys.argv[1], "w") as f:
        main(f)
