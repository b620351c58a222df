"""Makes the shipped encoding data of the encodings library from fontTools'
encodings and glyph list (AGL) and Python's codecs.

  Encoding/AdobeStandard.enc   fontTools.encodings.StandardEncoding (number 2)
  Encoding/ISOLatin1.enc       latin-1 through AGL names (number 3)
  Encoding/Macintosh.enc       mac_roman through AGL names (number 4)
  Encoding/Windows.enc         cp1252 through AGL names (number 8)
  lists/UNICODE.lst            the ranged Unicode list: per code point the
                               AGL's preferred name first (UV2AGL), its other
                               AGL and legacy AGL names, then "uniXXXX" ("uXXXXX" above FFFF)
  lists/ENCODINGLIST.lst ...   the list resources naming them

Run: /usr/bin/python3 make_encoding_data.py <data folder>
"""
import os
import sys
import unicodedata

from fontTools import agl
from fontTools.encodings.StandardEncoding import StandardEncoding


def uni_name(u):
    return "uni%04X" % u if u <= 0xFFFF else "u%05X" % u


def agl_name(u):
    return agl.UV2AGL.get(u) or uni_name(u)


def write_enc(path, number, name, entries, mac_script=-1, win_charset=-1):
    with open(path, "w", newline="\n") as f:
        f.write("%%%%BREVANT ENCODING: %d; %s\n" % (number, name))
        f.write("%%GROUP:Type 1 Basic\n")
        if mac_script >= 0:
            f.write("%%%%Macintosh Script: %d\n" % mac_script)
        if win_charset >= 0:
            f.write("%%%%Windows Charset: %d\n" % win_charset)
        for code, glyph in entries:
            f.write("%s %d\n" % (glyph, code))


def codec_entries(codec, codes):
    entries = []
    for code in codes:
        try:
            text = bytes([code]).decode(codec)
        except UnicodeDecodeError:
            continue
        if len(text) != 1 or unicodedata.category(text) == "Cc":
            continue
        entries.append((code, agl_name(ord(text))))
    return entries


def unicode_list():
    names = {}
    for name, u in agl.AGL2UV.items():
        names.setdefault(u, []).append(name)
    # The legacy glyph list's names of one code point are aliases as well.
    for name, values in agl.LEGACY_AGL2UV.items():
        if len(values) == 1 and name not in names.get(values[0], []):
            names.setdefault(values[0], []).append(name)
    codes = set(names)
    for u in range(0x20, 0x3000):
        if unicodedata.category(chr(u)) not in ("Cn", "Cs", "Co", "Cc"):
            codes.add(u)
    codes = sorted(c for c in codes if c <= 0x10FFFD)
    lines = []
    i = 0
    while i < len(codes):
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[j] + 1:
            j += 1
        lines.append("%x" % codes[i])
        lines.append("%x" % codes[j])
        for u in codes[i:j + 1]:
            first = agl.UV2AGL.get(u)
            words = [first] if first else []
            words += sorted(n for n in names.get(u, []) if n != first)
            words.append(uni_name(u))
            lines.append(" ".join(dict.fromkeys(words)))
        i = j + 1
    lines.append("ffffffff")
    return lines


def main():
    data = sys.argv[1]
    enc = os.path.join(data, "Encoding")
    lists = os.path.join(data, "lists")
    os.makedirs(enc, exist_ok=True)
    os.makedirs(lists, exist_ok=True)
    standard = [(c, n) for c, n in enumerate(StandardEncoding) if n != ".notdef"]
    write_enc(os.path.join(enc, "AdobeStandard.enc"), 2, "Adobe Standard", standard)
    latin1 = codec_entries("latin-1", list(range(32, 127)) + list(range(160, 256)))
    write_enc(os.path.join(enc, "ISOLatin1.enc"), 3, "ISO Latin 1", latin1)
    write_enc(os.path.join(enc, "Macintosh.enc"), 4, "Macintosh", codec_entries("mac_roman", range(32, 256)), mac_script=0)
    write_enc(os.path.join(enc, "Windows.enc"), 8, "Windows", codec_entries("cp1252", range(32, 256)), win_charset=0)
    resources = {
        "ENCODINGLIST": ["0"],
        "ENCODINGLISTNC": ["1", "400", "-1", "Unicode", "0", "256", "-2", "Windows Unicode Glyph List", "0"],
        "USERENCODINGLIST": ["0"],
        "USERENCODINGLISTNC": ["0"],
        "UNICODE": unicode_list(),
    }
    for name, lines in resources.items():
        with open(os.path.join(lists, name + ".lst"), "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
