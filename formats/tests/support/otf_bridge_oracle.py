"""fontTools' view of what the editor's OpenType-CFF reader and writer
should give.

  otf_bridge_oracle.py read FONT
      The reader's rules applied with fontTools: one line per character
      ("char NAME UNICODE WIDTH", names made unique with .002, .003 ...),
      the font-wide values, the zones, the stem snaps, kerning by names
      ("kern LEFT RIGHT VALUE") and each character's outline ("path NAME
      ..." as RecordingPen draws it, in font units).
  otf_bridge_oracle.py written FONT
      A written font: every table decompiled ("tables ..."), the OS/2,
      head and hhea values, what they should be from the glyphs (control
      point boxes, advances, cmap codes), the character maps and the GPOS
      pairs by names.
"""
import sys
from collections import defaultdict

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def punct_rule(ps):
    def punct(c):
        return 0x21 <= ord(c) <= 0x7E and not c.isalnum()
    out = ''.join(c for c in ps if c in '-.' or not punct(c))
    if len(out) > len('Regular') and out.endswith('Regular'):
        out = out[:-len('Regular')]
    return out


def unicode_subtable(font):
    cmap = font['cmap']
    for p, e in ((3, 10), (0, 6), (0, 4), (0, 3), (0, None), (3, 1)):
        for t in cmap.tables:
            if t.platformID == p and (e is None or t.platEncID == e) and t.format in (4, 6, 12):
                return t
    return None


def pair_kerning(font):
    """GPOS 'kern' pairs by glyph names as the table library gives them:
    format 1 every record, format 2 every glyph pair of a class pair with a
    non-zero value; a later value replaces an earlier one, 0 removes."""
    pairs = {}
    if 'GPOS' not in font:
        return pairs
    table = font['GPOS'].table
    order = font.getGlyphOrder()
    seen = []
    for fr in table.FeatureList.FeatureRecord:
        if fr.FeatureTag != 'kern':
            continue
        for i in fr.Feature.LookupListIndex:
            if i not in seen:
                seen.append(i)
    for i in seen:
        lookup = table.LookupList.Lookup[i]
        for st in lookup.SubTable:
            if lookup.LookupType == 9:
                st = st.ExtSubTable
            if getattr(st, 'LookupType', 2) != 2 and lookup.LookupType != 9:
                continue
            if st.Format == 1:
                for left, ps in zip(st.Coverage.glyphs, st.PairSet):
                    for r in ps.PairValueRecord:
                        v = getattr(r.Value1, 'XAdvance', 0) if r.Value1 else 0
                        key = (left, r.SecondGlyph)
                        if v:
                            pairs[key] = v
                        else:
                            pairs.pop(key, None)
            elif st.Format == 2:
                c1 = defaultdict(list)
                for g in st.Coverage.glyphs:
                    c1[st.ClassDef1.classDefs.get(g, 0)].append(g)
                c2 = defaultdict(list)
                for g, c in st.ClassDef2.classDefs.items():
                    c2[c].append(g)
                for a, rec in enumerate(st.Class1Record):
                    for b, r in enumerate(rec.Class2Record):
                        v = getattr(r.Value1, 'XAdvance', 0) if r.Value1 else 0
                        if not v:
                            continue
                        for l in sorted(c1.get(a, []), key=order.index):
                            for rr in sorted(c2.get(b, []), key=order.index):
                                pairs[(l, rr)] = v
    return pairs


def read(path, out):
    font = TTFont(path)
    cff = font['CFF '].cff
    top = cff.topDictIndex[0]
    priv = top.Private
    order = font.getGlyphOrder()
    sub = unicode_subtable(font)
    codes = defaultdict(list)
    if sub is not None:
        for code, name in sorted(sub.cmap.items()):
            codes[name].append(code)
    hmtx = font['hmtx']
    names = {''}
    chars_of = defaultdict(list)
    gs = font.getGlyphSet()
    for g, gname in enumerate(order):
        cs = codes.get(gname, [])
        if g == 0:
            cs = cs[:1]
        for k in range(max(len(cs), 1)):
            code = cs[k] if k < len(cs) else 0
            name = gname
            first = name
            n = 2
            while name in names:
                name = '%s.%03d' % (first, n)
                n += 1
            names.add(name)
            chars_of[gname].append(name)
            out.write('char %s %d %d\n' % (name, code, hmtx[gname][0]))
            pen = RecordingPen()
            gs[gname].draw(pen)
            s = []
            for op, pts in pen.value:
                if op in ('moveTo', 'lineTo', 'curveTo'):
                    s.append(op[0].upper() + ','.join('%d,%d' % (round(x), round(y)) for x, y in pts))
                else:
                    s.append('Z')
            out.write('path %s %s\n' % (name, ' '.join(s)))
    out.write('chars %d\n' % sum(len(v) for v in chars_of.values()))
    out.write('em %d\n' % font['head'].unitsPerEm)
    hh = font['hhea']
    out.write('ascent %d\ndescent %d\nleading %d\n' % (hh.ascent, -hh.descent, hh.lineGap))
    out.write('underline %d %d\n' % (top.UnderlinePosition, top.UnderlineThickness))
    out.write('weight %d\nembedding %d\n' % (font['OS/2'].usWeightClass, font['OS/2'].fsType))
    name = font['name']
    ps = name.getDebugName(6)
    out.write('name %s\n' % punct_rule(ps))
    out.write('family %s\n' % name.getDebugName(1))
    out.write('style %s\n' % getattr(top, 'Weight', ''))
    blues = list(getattr(priv, 'BlueValues', []))
    zones = []
    for i in range(0, len(blues) - 1, 2):
        zones.append((min(blues[i], blues[i + 1]), max(blues[i], blues[i + 1]), 2 if i == 0 else 1))
    other = list(getattr(priv, 'OtherBlues', []))
    for i in range(0, len(other) - 1, 2):
        zones.append((min(other[i], other[i + 1]), max(other[i], other[i + 1]), 0))
    for bottom, top_, kind in sorted(zones):
        out.write('zone %d %d %d\n' % (kind, bottom, top_))

    def snaps(std, snap):
        snap = list(snap or [])
        if std is None and not snap:
            return None
        primary = std if std is not None else snap[0]
        second = next((s for s in snap if s != primary), 0)
        return primary, second
    h = snaps(getattr(priv, 'StdHW', None), getattr(priv, 'StemSnapH', None))
    v = snaps(getattr(priv, 'StdVW', None), getattr(priv, 'StemSnapV', None))
    if h or v:
        out.write('stemsnaph %d %d\n' % (h or (0, 0)))
        out.write('stemsnapv %d %d\n' % (v or (0, 0)))
    for (l, r), value in sorted(pair_kerning(font).items()):
        for a in chars_of.get(l, []):
            for b in chars_of.get(r, []):
                out.write('kern %s %s %d\n' % (a, b, value))


def written(path, out):
    font = TTFont(path)
    tables = sorted(font.keys())
    for t in tables:
        if t != 'GlyphOrder':
            font[t]
    out.write('tables %s\n' % ' '.join(t.strip() for t in tables if t != 'GlyphOrder'))
    os2 = font['OS/2']
    out.write('os2 %d %d %d %d %d %d\n' % (os2.ySubscriptXSize, os2.ySubscriptYSize, os2.ySubscriptYOffset,
                                           os2.ySuperscriptYOffset, os2.yStrikeoutSize, os2.yStrikeoutPosition))
    out.write('fstype %d\nselection %d\nweight %d\npanose %d\nvendor %s\n' % (
        os2.fsType, os2.fsSelection, os2.usWeightClass, os2.panose.bWeight, os2.achVendID))
    gs = font.getGlyphSet()
    order = font.getGlyphOrder()
    hmtx = font['hmtx']
    box = None
    lsb_min = rsb_min = extent_max = None
    for g in order:
        pen = ControlBoundsPen(gs)
        gs[g].draw(pen)
        if pen.bounds is None:
            continue
        x0, y0, x1, y1 = pen.bounds
        box = pen.bounds if box is None else (min(box[0], x0), min(box[1], y0), max(box[2], x1), max(box[3], y1))
        adv = hmtx[g][0]
        lsb_min = x0 if lsb_min is None else min(lsb_min, x0)
        rsb_min = adv - x1 if rsb_min is None else min(rsb_min, adv - x1)
        extent_max = x1 if extent_max is None else max(extent_max, x1)
    head = font['head']
    out.write('headbox %d %d %d %d\n' % (head.xMin, head.yMin, head.xMax, head.yMax))
    out.write('glyphbox %d %d %d %d\n' % tuple(round(v) for v in (box or (0, 0, 0, 0))))
    hh = font['hhea']
    out.write('hhea %d %d %d %d\n' % (hh.advanceWidthMax, hh.minLeftSideBearing, hh.minRightSideBearing, hh.xMaxExtent))
    advances = [hmtx[g][0] for g in order]
    out.write('glyphhhea %d %d %d %d\n' % (max(advances), round(lsb_min or 0), round(rsb_min or 0), round(extent_max or 0)))
    nonzero = [a for a in advances if a]
    out.write('avg %d %d\n' % (os2.xAvgCharWidth, round(sum(nonzero) / len(nonzero)) if nonzero else 0))
    best = font.getBestCmap()
    codes = sorted(best)
    out.write('firstlast %d %d %d %d\n' % (os2.usFirstCharIndex, os2.usLastCharIndex,
                                           min(codes[0], 0xFFFF) if codes else 0, min(codes[-1], 0xFFFF) if codes else 0))
    out.write('numglyphs %d %d\n' % (font['maxp'].numGlyphs, len(order)))
    out.write('subtables %s\n' % ' '.join('%d,%d,%d' % (t.platformID, t.platEncID, t.format) for t in font['cmap'].tables))
    out.write('em %d\n' % head.unitsPerEm)
    for (l, r), value in sorted(pair_kerning(font).items()):
        out.write('kern %s %s %d\n' % (l, r, value))
    for code in codes:
        out.write('map %d %s\n' % (code, best[code]))


def main():
    with open(sys.argv[-1], 'w') as out:
        if sys.argv[1] == 'read':
            read(sys.argv[2], out)
        else:
            written(sys.argv[2], out)


if __name__ == '__main__':
    main()
