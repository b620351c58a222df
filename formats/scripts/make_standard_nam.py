#!/usr/bin/python3
"""Writes data/Mapping/standard.nam, the engine's standard glyph-name table,
from fontTools' Adobe Glyph List (fontTools.agl).

Each Unicode value's preferred name (the AGL for New Fonts) is a primary
entry ("0x0041 A"); every other name of the full list (single-value names
only) is a secondary entry ("0x00A0 !nbspace"), which maps the name to the
value but not the value back to it.  Run from the
formats folder: /usr/bin/python3 scripts/make_standard_nam.py
"""
import os
import unicodedata

from fontTools import agl

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'data', 'Mapping', 'standard.nam')


def main():
    lines = ['%%BREVANT NAMETABLE', '% Made by scripts/make_standard_nam.py from fontTools.agl.']
    for code in sorted(agl.UV2AGL):
        lines.append('0x%04X %s' % (code, agl.UV2AGL[code]))
    primary = set(agl.UV2AGL)
    # Of the full list's names for a value the short list lacks, the
    # comma-accent form of a letter (Gcommaaccent, not Gcedilla) is the
    # preferred one: the short list gave it before version 1.7 left these
    # letters out, and the font development kit's own list gives it.  A
    # letter Unicode also has with a comma below (T, t: U+021A, U+021B)
    # keeps its cedilla name for the cedilla value (a font's "uni021A"
    # keeps its own code).
    def rank(name):
        if name.endswith('commaaccent') and len(name) == len('Xcommaaccent'):
            letter = name[0]
            case = 'CAPITAL' if letter.isupper() else 'SMALL'
            try:
                unicodedata.lookup('LATIN %s LETTER %s WITH COMMA BELOW' % (case, letter.upper()))
            except KeyError:
                return (0, name)
        return (1, name)
    for name in sorted(agl.LEGACY_AGL2UV, key=rank):
        codes = agl.LEGACY_AGL2UV[name]
        if len(codes) != 1:
            continue
        code = codes[0]
        if agl.UV2AGL.get(code) == name:
            continue
        if code not in primary:
            primary.add(code)  # the first name of a value the short list lacks
            lines.append('0x%04X %s' % (code, name))
        else:
            lines.append('0x%04X !%s' % (code, name))
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
