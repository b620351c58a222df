#!/usr/bin/python3
"""Ghostscript's rendering of every glyph of a PostScript font file.

Usage: gs_glyphs.py FONTFILE NAMESFILE OUTPUT

FONTFILE is run by Ghostscript; its font (the name in its "%%FontName:" or
"%!PS-AdobeFont-1.0:" comment) is re-encoded 256 names at a time, so that
glyphs of any code are shown.  Each glyph of NAMESFILE (one name a line) is
drawn at 48 pixels per em with its origin 8 pixels from the left and 16 from
the bottom of an 80 x 80 box, rendered at four times that resolution in one
bit and box-filtered down; OUTPUT gets one line per glyph: its name, a tab
and 6400 coverage values 0-16 as digits 0-9, a-f and g (row 0 at the top).
A first line "#font NAME" in NAMESFILE asks for that font by name instead
(after the file has run), such as an instance of a multiple-master font;
lines "#gs OPTION" add options to Ghostscript's command line.
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy

SIZE = 80
K = 4


def font_name(path):
    with open(path, 'rb') as f:
        head = f.read(4096)
    if head[:2] == b'\x80\x01':
        head = head[6:]
    text = head.decode('latin-1')
    m = re.search(r'%%FontName: *(\S+)', text) or re.search(r'%!PS-AdobeFont-1.0: *(\S+)', text)
    return m.group(1)


def main():
    font, names_file, output = sys.argv[1:4]
    names = [n for n in open(names_file).read().split('\n') if n]
    name = font_name(font)
    if names and names[0].startswith('#font '):
        name = names.pop(0)[6:].strip()
    # "#gs OPTION" lines add options to Ghostscript's command line.
    options = [n[4:].strip() for n in names if n.startswith('#gs ')]
    names = [n for n in names if not n.startswith('#gs ')]
    with tempfile.TemporaryDirectory() as tmp:
        driver = os.path.join(tmp, 'driver.ps')
        with open(driver, 'w') as d:
            d.write('/.setfilladjust2 where {pop 0 0 .setfilladjust2} if 0 setcachelimit\n')
            d.write('/F /%s findfont def\n' % name)
            d.write('/Names [%s] def\n' % ' '.join('/' + n for n in names))
            d.write('''
/FID? {1 index /FID ne {def}{pop pop}ifelse} def
%% A Type 3 font keeps its encodings (its glyphs' components look their
%% codes up there): a copy maps each shown byte to the glyph's own code
%% before the font's BuildChar; other fonts are re-encoded.
/IsT3 F /FontType get 3 eq def
IsT3 {
  /Enc F /Encoding1 known {F /Encoding1 get}{F /Encoding get} ifelse def
  /CodeOf Enc length dict def
  0 1 Enc length 1 sub {
    /i exch def Enc i get /nm exch def
    nm type /nametype eq {CodeOf nm known not {CodeOf nm i put} if} if
  } for
  /OrigBC F /BuildChar get def
} if
0 256 Names length 1 sub {
  /Base exch def
  /N Names length Base sub def N 256 gt {/N 256 def} if
  F dup length 4 add dict begin {FID?} forall
  IsT3 {
    /Map 256 array def 0 1 255 {Map exch 0 put} for
    0 1 N 1 sub {
      /k exch def /nm Names Base k add get def
      CodeOf nm known {Map k CodeOf nm get put} if
    } for
    /BuildChar [1 /index cvx /Map /get cvx /exch cvx /get cvx /OrigBC load /exec cvx] cvx def
  } {
    /Encoding 256 array def
    0 1 255 {Encoding exch /.notdef put} for
    0 1 N 1 sub {/k exch def Encoding k Names Base k add get put} for
  } ifelse
  /KipProbe currentdict end definefont
  %d scalefont setfont
  0 1 N 1 sub {
    /k exch def
    %d %d moveto ( ) dup 0 k put show showpage
  } for
} for
''' % (48 * K, 8 * K, 16 * K))
        pages = os.path.join(tmp, 'p%05d.pbm')
        subprocess.run(['gs', '-q', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=pbmraw', '-r72',
                        '-g%dx%d' % (SIZE * K, SIZE * K)] + options + ['-o', pages, font, driver],
                       check=True, stdout=subprocess.DEVNULL)
        lines = []
        for i, n in enumerate(names):
            with open(os.path.join(tmp, 'p%05d.pbm' % (i + 1)), 'rb') as f:
                data = f.read()
            # P4 header: magic, comment lines, width height, then the rows.
            header = data.split(b'\n')
            at = 1
            while header[at].startswith(b'#'):
                at += 1
            rows = b'\n'.join(header[at + 1:])
            bits = numpy.unpackbits(numpy.frombuffer(rows, dtype=numpy.uint8))
            bits = bits[:SIZE * K * SIZE * K].reshape(SIZE * K, SIZE * K).astype(numpy.int32)
            cover = bits.reshape(SIZE, K, SIZE, K).sum(axis=(1, 3)).flatten()
            digits = '0123456789abcdefg'
            lines.append(n + '\t' + ''.join(digits[c] for c in cover))
    with open(output, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
