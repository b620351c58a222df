"""The values the encodings tests compare the shipped data with, from
fontTools' StandardEncoding and glyph list and Python's codecs.

Lines (fields separated by one space):
  vector NUMBER CODE NAME   the glyph name of a code (2 standard, 4 mac_roman,
                            8 cp1252 through the AGL's preferred names)
  agl NAME VALUE            every AGL name (legacy names of one code point
                            included) and its code point
  preferred VALUE NAME      the AGL's preferred name of a code point
"""
import sys
import unicodedata

from fontTools import agl
from fontTools.encodings.StandardEncoding import StandardEncoding


def name_of(u):
    return agl.UV2AGL.get(u) or ("uni%04X" % u)


def main(out):
    for code, name in enumerate(StandardEncoding):
        if name != ".notdef":
            out.write("vector 2 %d %s\n" % (code, name))
    for number, codec in ((4, "mac_roman"), (8, "cp1252")):
        for code in range(32, 256):
            try:
                text = bytes([code]).decode(codec)
            except UnicodeDecodeError:
                continue
            if unicodedata.category(text) == "Cc":
                continue
            out.write("vector %d %d %s\n" % (number, code, name_of(ord(text))))
    names = dict(agl.AGL2UV)
    for name, values in agl.LEGACY_AGL2UV.items():
        if len(values) == 1:
            names.setdefault(name, values[0])
    for name, value in sorted(names.items()):
        out.write("agl %s %d\n" % (name, value))
    for value, name in sorted(agl.UV2AGL.items()):
        out.write("preferred %d %s\n" % (value, name))


if __name__ == "__main__":
    main(sys.stdout)
