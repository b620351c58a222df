"""Small OpenType-CFF fonts for the reader's cases, built with fontTools.

  make_otf_fixtures.py FOLDER LISTING

  shared.otf   "A" mapped from U+0041 and U+0391 (one glyph, two codes);
               "B"; an unnamed-looking glyph "uni263A"; "H" with two
               horizontal stems 60 wide and two vertical stems 80 wide
               (the only hinted glyph); PostScript name
               "Book-Regular"; a GPOS pair A B -50 and a class pair
               [A] x [B, C] -20.
  classes.otf  602 glyphs: a 2 x 2 class pair, then a 300 x 300 one
               (90,000 character pairs, past what a read keeps).
  repeated.otf one glyph "A" mapped from 600 codes (600 characters named
               A, A.002 ... A.600).
  crowded.otf  one glyph mapped from 33,000 codes (more characters than
               the editor opens).
The listing names the files written.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.t2CharStringPen import T2CharStringPen


def box(width, x0=50, y0=0, x1=450, y1=700):
    pen = T2CharStringPen(width, None)
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.lineTo((x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()
    return pen.getCharString()


def hinted_h(width):
    """A 400 x 700 box with hstems 0..60 and 640..700, vstems 50..130 and
    370..450."""
    return T2CharString(program=[width, 0, 60, 580, 60, 'hstem', 50, 80, 240, 80, 'vstem',
                                 50, 0, 'rmoveto', 400, 0, 'rlineto', 0, 700, 'rlineto', -400, 0, 'rlineto',
                                 'endchar'])


def build(path, glyphs, cmap, ps_name, features=None, family='Fixture'):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap(cmap)
    charstrings = {g: hinted_h(500 + 10 * (i % 7)) if g == 'H' else box(500 + 10 * (i % 7))
                   for i, g in enumerate(glyphs)}
    fb.setupCFF(ps_name, {'FullName': ps_name, 'FamilyName': family, 'Weight': 'Regular'}, charstrings,
                {'BlueValues': [-10, 0, 700, 710], 'OtherBlues': [-220, -200], 'StdHW': 60, 'StdVW': 70,
                 'StemSnapH': [60, 64]})
    fb.setupHorizontalMetrics({g: (500 + 10 * (i % 7), 50) for i, g in enumerate(glyphs)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': family, 'styleName': 'Regular', 'psName': ps_name})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200, usWeightClass=400, fsType=8)
    fb.setupPost()
    if features:
        addOpenTypeFeaturesFromString(fb.font, features)
    fb.save(path)


def main():
    folder = sys.argv[1]
    written = []

    def out(name):
        written.append(name)
        return os.path.join(folder, name)

    build(out('shared.otf'), ['.notdef', 'A', 'B', 'C', 'uni263A', 'H'],
          {0x41: 'A', 0x391: 'A', 0x42: 'B', 0x43: 'C', 0x263A: 'uni263A', 0x48: 'H'}, 'Book-Regular',
          'languagesystem DFLT dflt;\nfeature kern { pos A B -50; } kern;\n'
          'feature kern { lookup CLS { pos [A] [B C] -20; } CLS; } kern;\n')
    glyphs = ['.notdef'] + ['g%d' % i for i in range(1, 602)]
    left_small = 'g1 g2'
    right_small = 'g3 g4'
    left_big = ' '.join('g%d' % i for i in range(2, 302))
    right_big = ' '.join('g%d' % i for i in range(302, 602))
    build(out('classes.otf'), glyphs, {0xE000 + i: g for i, g in enumerate(glyphs[1:])}, 'Classes-Regular',
          'languagesystem DFLT dflt;\n'
          'feature kern {\n lookup SMALL { pos [%s] [%s] -10; } SMALL;\n'
          ' lookup BIG { pos [%s] [%s] -5; } BIG;\n} kern;\n' % (left_small, right_small, left_big, right_big))
    build(out('repeated.otf'), ['.notdef', 'A'], {0xE000 + i: 'A' for i in range(600)}, 'Repeated-Regular')
    build(out('crowded.otf'), ['.notdef', 'A'], {0x10000 + i: 'A' for i in range(33000)}, 'Crowded-Regular')
    with open(sys.argv[2], 'w') as listing:
        listing.write('\n'.join(written) + '\n')


if __name__ == '__main__':
    main()
