# Checks a VOLT project text written for a font: it parses with
# fontTools.voltLib (which refuses repeated glyph, group and lookup names,
# ignoring case), uses CR line ends only, defines one glyph per glyph of the
# font, names only defined lookups in its features, and its single and
# ligature substitutions (by glyph index) equal those of the font's
# feature-referenced GSUB lookups (alternates count as single substitutions).  Prints "ok" or the first problem.
# Usage: volt_check.py <volt text file> <font file>
import sys
from fontTools.ttLib import TTFont
from fontTools.voltLib import ast
from fontTools.voltLib.parser import Parser

text = open(sys.argv[1], "rb").read()
font = TTFont(sys.argv[2])


def fail(message):
    print(message)
    sys.exit(0)


if b"\n" in text:
    fail("LF in the text")
doc = Parser(sys.argv[1]).parse()
glyphs = {}
lookups = {}
features = []
for s in doc.statements:
    if isinstance(s, ast.GlyphDefinition):
        glyphs[s.name] = s.id
    elif isinstance(s, ast.LookupDefinition):
        lookups[s.name.lower()] = s
    elif isinstance(s, ast.ScriptDefinition):
        for lang in s.langs:
            for f in lang.features:
                features.extend(f.lookups)
order = font.getGlyphOrder()
if len(glyphs) != len(order):
    fail("%d glyphs defined, the font has %d" % (len(glyphs), len(order)))
for name in features:
    if name.lower() not in lookups:
        fail("feature lookup %s is not defined" % name)


def ids(cov):
    out = []
    for item in cov:
        if isinstance(item, ast.GlyphName):
            out.append(glyphs[item.glyph])
        else:
            fail("unexpected coverage item %r" % item)
    return tuple(out)


ours_single, ours_lig = set(), set()
for lk in lookups.values():
    if lk.context:
        continue
    sub = lk.sub
    if isinstance(sub, ast.SubstitutionSingleDefinition):
        for src, dst in sub.mapping.items():
            ours_single.add((ids(src)[0], ids(dst)[0]))
    elif isinstance(sub, ast.SubstitutionLigatureDefinition):
        for src, dst in sub.mapping.items():
            ours_lig.add((ids(src), ids(dst)[0]))

gid = {n: i for i, n in enumerate(order)}
theirs_single, theirs_lig = set(), set()
if "GSUB" in font:
    table = font["GSUB"].table
    used = set()
    for rec in table.FeatureList.FeatureRecord:
        used.update(rec.Feature.LookupListIndex)
    for index in used:
        lookup = table.LookupList.Lookup[index]
        for st in lookup.SubTable:
            kind = lookup.LookupType
            if kind == 7:
                kind, st = st.ExtensionLookupType, st.ExtSubTable
            if kind == 1:
                for a, b in st.mapping.items():
                    theirs_single.add((gid[a], gid[b]))
            elif kind == 3:  # the project text writes each alternate as a single substitution
                for a, alternates in st.alternates.items():
                    for b in alternates:
                        theirs_single.add((gid[a], gid[b]))
            elif kind == 4:
                for first, ligs in st.ligatures.items():
                    for lig in ligs:
                        theirs_lig.add((tuple([gid[first]] + [gid[c] for c in lig.Component]), gid[lig.LigGlyph]))
if ours_single != theirs_single:
    fail("single substitutions differ: %d ours, %d fontTools', e.g. %r" %
         (len(ours_single), len(theirs_single), sorted(ours_single ^ theirs_single)[:3]))
if ours_lig != theirs_lig:
    fail("ligatures differ: %d ours, %d fontTools', e.g. %r" %
         (len(ours_lig), len(theirs_lig), sorted(ours_lig ^ theirs_lig)[:3]))
print("ok %d glyphs %d lookups %d single %d ligatures" % (len(glyphs), len(lookups), len(ours_single), len(ours_lig)))
