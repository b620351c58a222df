"""Oracles of the glyph-name feature tests (fontTools, makeotfexe, hb-shape).

names FONT
    one line per glyph in glyph order: "name CODE" (the first cmap code as
    %04X, or "-")
check FONT FEA CACHE [TX MAKEOTF]
    FEA compiled by feaLib onto FONT with its GSUB removed ("compiled");
    every substitution of the result compared with the font's own GSUB under
    the same feature tag (the font's own mappings cached in the folder
    CACHE): "agree N", then "differ TAG IN -> OUT" for each one the font's
    feature does not make and "other TAG IN -> OUT" for each under a tag the
    font lacks.  With tx and makeotfexe, FEA also compiled by makeotfexe
    onto the font's own CFF outlines ("makeotf ok").  Then the compiled
    font shaped by hb-shape: "shape FEATURES TEXT = GLYPHS".
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont


def names(path):
    font = TTFont(path, fontNumber=0, lazy=True)
    cmap = {}
    for code, name in sorted(font.getBestCmap().items()):
        cmap.setdefault(name, code)
    for n in font.getGlyphOrder():
        print("%s %s" % (n, "%04X" % cmap[n] if n in cmap else "-"))


def mappings(font):
    """{tag: set of "in -> out"} of the single, ligature and alternate
    substitutions each feature of the GSUB reaches."""
    out = {}
    if "GSUB" not in font:
        return out
    table = font["GSUB"].table
    per_lookup = []
    nested = []  # the lookups each contextual lookup applies
    for lookup in table.LookupList.Lookup:
        pairs = set()
        calls = set()
        for st in lookup.SubTable:
            kind = lookup.LookupType
            if kind == 7:
                kind = st.ExtensionLookupType
                st = st.ExtSubTable
            if kind == 1:
                for a, b in st.mapping.items():
                    pairs.add("%s -> %s" % (a, b))
            elif kind == 3:
                for a, alts in st.alternates.items():
                    for b in alts:
                        pairs.add("%s -> %s" % (a, b))
            elif kind == 4:
                for first, ligs in st.ligatures.items():
                    for lig in ligs:
                        pairs.add("%s -> %s" % (" ".join([first] + list(lig.Component)), lig.LigGlyph))
            elif kind in (5, 6):
                for attr in dir(st):
                    if attr.endswith("LookupRecord"):
                        for r in getattr(st, attr) or []:
                            calls.add(r.LookupListIndex)
                for attr in dir(st):
                    if attr.endswith("RuleSet") or attr.endswith("ClassSet"):
                        for rs in getattr(st, attr) or []:
                            for rule in (rs and (getattr(rs, "ChainSubRule", None) or getattr(rs, "SubRule", None)
                                                 or getattr(rs, "ChainSubClassRule", None)
                                                 or getattr(rs, "SubClassRule", None))) or []:
                                for r in getattr(rule, "SubstLookupRecord", []) or []:
                                    calls.add(r.LookupListIndex)
        per_lookup.append(pairs)
        nested.append(calls)

    def reach(i, seen):
        if i in seen or i >= len(per_lookup):
            return set()
        seen.add(i)
        s = set(per_lookup[i])
        for j in nested[i]:
            s |= reach(j, seen)
        return s

    for fr in table.FeatureList.FeatureRecord:
        s = out.setdefault(fr.FeatureTag, set())
        for i in fr.Feature.LookupListIndex:
            s |= reach(i, set())
    return out


def own_mappings(path, cache):
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:16]
    cached = os.path.join(cache, "gsub2-%s.json" % digest)
    if os.path.exists(cached):
        with open(cached) as f:
            return {k: set(v) for k, v in json.load(f).items()}
    m = mappings(TTFont(path, fontNumber=0))
    os.makedirs(cache, exist_ok=True)
    with open(cached + ".tmp", "w") as f:
        json.dump({k: sorted(v) for k, v in m.items()}, f)
    os.replace(cached + ".tmp", cached)
    return m


def shape(font, text, features):
    r = subprocess.run(["hb-shape", "--no-positions", "--no-clusters", "--features=" + features, font, text],
                       capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else "hb-shape failed: " + r.stderr.strip()


def check(path, fea, cache, tx=None, makeotf=None):
    from fontTools.feaLib.builder import addOpenTypeFeatures
    work = tempfile.mkdtemp()
    font = TTFont(path, fontNumber=0)
    if "GSUB" in font:
        del font["GSUB"]
    addOpenTypeFeatures(font, fea, tables=["GSUB"])
    compiled = os.path.join(work, "compiled" + os.path.splitext(path)[1])
    font.save(compiled)
    print("compiled")
    mine = mappings(TTFont(compiled))
    own = own_mappings(path, cache)
    agree = 0
    lines = []
    for tag in sorted(mine):
        for pair in sorted(mine[tag]):
            if tag not in own:
                lines.append("other %s %s" % (tag, pair))
            elif pair in own[tag]:
                agree += 1
            else:
                lines.append("differ %s %s" % (tag, pair))
    print("agree %d" % agree)
    for line in lines:
        print(line)
    if tx and makeotf:
        pfa = os.path.join(work, "source.pfa")
        subprocess.run([tx, "-t1", path, pfa], check=True, capture_output=True)
        out = os.path.join(work, "makeotf.otf")
        r = subprocess.run([makeotf, "-f", pfa, "-ff", fea, "-o", out], capture_output=True, text=True)
        if r.returncode != 0 or not os.path.exists(out):
            print("makeotf failed:", r.stdout[-3000:], r.stderr[-3000:])
        else:
            print("makeotf ok")
    for features, text in (("sups", "4"), ("liga", "fi"), ("liga", "ffi")):
        print("shape %s %s = %s" % (features, text, shape(compiled, text, features)))


if __name__ == "__main__":
    if sys.argv[1] == "names":
        names(sys.argv[2])
    elif sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        sys.exit("unknown command " + sys.argv[1])
