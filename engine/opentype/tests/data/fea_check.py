"""Oracles of the feature-text tests (fontTools, makeotfexe, hb-shape).

glyphs FONT            the glyph order as "glyphs N" then "name code class"
compile FONT FEA OUT   GSUB and GPOS of FONT rebuilt from FEA by feaLib
                       (GDEF kept), saved as OUT
stub NAMES FEA [TX MAKEOTF]
                       FEA compiled by feaLib (and makeotfexe) onto a stub
                       CFF font of the glyph names in NAMES; prints "ok"
shape A B WORDS        hb-shape of every line of WORDS on both fonts; prints
                       "mismatches N" and the first few
gdef FONT              GlyphClassDef and LigCaretList as text
pairs FONT             every GPOS pair value as "left right xadvance"
gsub FONT              every single/ligature/multiple/alternate mapping
"""
import os
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont


def glyphs(path):
    font = TTFont(path, fontNumber=0, lazy=True)
    order = font.getGlyphOrder()
    cmap = {}
    for code, name in font.getBestCmap().items():
        cmap.setdefault(name, code)
    classes = {}
    if "GDEF" in font and font["GDEF"].table.GlyphClassDef:
        classes = font["GDEF"].table.GlyphClassDef.classDefs
    print("glyphs %d" % len(order))
    for n in order:
        code = "%04X" % cmap[n] if n in cmap else "-"
        print("%s %s %d" % (n, code, classes.get(n, 0)))


def makeotf(source, fea, out, makeotf_path):
    r = subprocess.run([makeotf_path, "-f", source, "-ff", fea, "-o", out], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(out):
        print("makeotfexe failed:", r.stdout[-3000:], r.stderr[-3000:])
        sys.exit(1)


def compile_(path, fea, out):
    from fontTools.feaLib.builder import addOpenTypeFeatures
    font = TTFont(path, fontNumber=0)
    for tag in ("GSUB", "GPOS", "kern"):
        if tag in font:
            del font[tag]
    addOpenTypeFeatures(font, fea, tables=["GSUB", "GPOS"])
    font.save(out)


def stub(names_path, fea, tx=None, makeotf=None):
    from fontTools.feaLib.builder import addOpenTypeFeatures
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    names = open(names_path).read().split()
    font = TTFont()
    font.setGlyphOrder(names)
    addOpenTypeFeatures(font, fea)
    if tx is None:
        print("ok")
        return
    work = tempfile.mkdtemp()
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    cs = {}
    for n in names:
        p = T2CharStringPen(500, None)
        p.moveTo((0, 0)); p.lineTo((100, 0)); p.lineTo((100, 100)); p.closePath()
        cs[n] = p.getCharString()
    fb.setupCFF("Stub", {"FullName": "Stub"}, cs, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Stub", "styleName": "Regular"})
    fb.setupOS2(); fb.setupPost()
    fb.save(os.path.join(work, "stub.otf"))
    subprocess.run([tx, "-t1", os.path.join(work, "stub.otf"), os.path.join(work, "stub.pfa")], check=True,
                   capture_output=True)
    r = subprocess.run([makeotf, "-f", os.path.join(work, "stub.pfa"), "-ff", fea, "-o",
                        os.path.join(work, "out.otf")], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(os.path.join(work, "out.otf")):
        print("makeotfexe failed:", r.stdout[-3000:], r.stderr[-3000:])
        sys.exit(1)
    print("ok")


def unkept_features(path):
    """Tags of the features that use a lookup kind the layout model does not
    keep (mark-to-ligature, mark-to-mark, contextual positioning, reverse
    chaining, chained glyph and class formats)."""
    font = TTFont(path, fontNumber=0)
    tags = set()
    for table_tag in ("GSUB", "GPOS"):
        if table_tag not in font:
            continue
        table = font[table_tag].table
        bad = set()
        for i, lookup in enumerate(table.LookupList.Lookup):
            for st in lookup.SubTable:
                t = getattr(st, "LookupType", lookup.LookupType)
                st = getattr(st, "ExtSubTable", st)
                t = getattr(st, "LookupType", t)
                if table_tag == "GPOS" and t > 4:
                    bad.add(i)
                if table_tag == "GSUB" and (t > 6 or (t == 6 and st.Format != 3)):
                    bad.add(i)
        for fr in table.FeatureList.FeatureRecord:
            if bad.intersection(fr.Feature.LookupListIndex):
                tags.add(fr.FeatureTag)
    return tags


def shape(a, b, words, features=""):
    features = ",".join([f for f in features.split(",") if f] + ["-" + t for t in sorted(unkept_features(a))])
    def run(font):
        r = subprocess.run(["hb-shape", "--no-clusters", "--features=" + features, "--text-file", words, font],
                           capture_output=True, text=True, check=True)
        return r.stdout.splitlines()
    x, y = run(a), run(b)
    lines = open(words, encoding="utf-8").read().splitlines()
    bad = [(lines[i] if i < len(lines) else "?", x[i], y[i]) for i in range(min(len(x), len(y))) if x[i] != y[i]]
    print("lines %d mismatches %d" % (len(x), len(bad)))
    for w, p, q in bad[:8]:
        print(repr(w), p, q)


def gdef(path):
    font = TTFont(path, fontNumber=0)
    table = font["GDEF"].table
    if table.GlyphClassDef:
        for name, c in sorted(table.GlyphClassDef.classDefs.items(), key=lambda i: font.getGlyphID(i[0])):
            print("class %s %d" % (name, c))
    if table.LigCaretList:
        for name, lig in zip(table.LigCaretList.Coverage.glyphs, table.LigCaretList.LigGlyph):
            print("carets %s %s" % (name, " ".join(str(c.Coordinate) for c in lig.CaretValue if c.Format == 1)))


def put_gdef(path, data_path, out):
    """FONT with its GDEF replaced by the bytes of data_path, saved as OUT."""
    from fontTools.ttLib import newTable
    font = TTFont(path, fontNumber=0)
    table = newTable("GDEF")
    table.decompile(open(data_path, "rb").read(), font)
    font["GDEF"] = table
    font.save(out)


def pairs(path):
    """The kerning each GPOS pair lookup applies, summed over lookups, as
    "left right xadvance" (the first subtable holding a pair wins)."""
    font = TTFont(path, fontNumber=0)
    total = {}
    gpos = font["GPOS"].table
    for lookup in gpos.LookupList.Lookup:
        seen = {}
        for st in lookup.SubTable:
            st = getattr(st, "ExtSubTable", st)
            if getattr(st, "LookupType", lookup.LookupType) != 2:
                continue
            cov = st.Coverage.glyphs
            if st.Format == 1:
                for i, ps in enumerate(st.PairSet):
                    for r in ps.PairValueRecord:
                        v = getattr(r.Value1, "XAdvance", 0) if r.Value1 else 0
                        seen.setdefault((cov[i], r.SecondGlyph), v or 0)
            else:
                c1 = st.ClassDef1.classDefs
                c2 = st.ClassDef2.classDefs
                by2 = {}
                for g, c in c2.items():
                    by2.setdefault(c, []).append(g)
                for left in cov:
                    row = st.Class1Record[c1.get(left, 0)]
                    for k, rec in enumerate(row.Class2Record):
                        v = getattr(rec.Value1, "XAdvance", 0) if rec.Value1 else 0
                        if not v or k == 0:
                            continue
                        for right in by2.get(k, []):
                            seen.setdefault((left, right), v)
        for key, v in seen.items():
            total[key] = total.get(key, 0) + v
    print("\n".join(sorted("%s %s %d" % (l, r, v) for (l, r), v in total.items() if v)))


def gsub(path):
    font = TTFont(path, fontNumber=0)
    out = set()
    table = font["GSUB"].table
    tags = {}
    for fr in table.FeatureList.FeatureRecord:
        for i in fr.Feature.LookupListIndex:
            tags.setdefault(i, set()).add(fr.FeatureTag)
    for i, lookup in enumerate(table.LookupList.Lookup):
        for st in lookup.SubTable:
            st = getattr(st, "ExtSubTable", st)
            t = getattr(st, "LookupType", lookup.LookupType)
            for tag in sorted(tags.get(i, ())):
                if t == 1:
                    for k, v in st.mapping.items():
                        out.add("%s single %s %s" % (tag, k, v))
                elif t == 4:
                    for k, ligs in st.ligatures.items():
                        for lig in ligs:
                            out.add("%s liga %s %s %s" % (tag, k, " ".join(lig.Component), lig.LigGlyph))
                elif t in (2, 3):
                    m = st.mapping if t == 2 else st.alternates
                    for k, v in m.items():
                        out.add("%s type%d %s %s" % (tag, t, k, " ".join(v)))
    print("\n".join(sorted(out)))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {"glyphs": glyphs, "compile": compile_, "stub": stub, "shape": shape, "gdef": gdef, "pairs": pairs,
     "gsub": gsub, "makeotf": makeotf, "put_gdef": put_gdef}[cmd](*args)
