"""Layout of a source font against fonts generated from it, for
formats/tests/layout_fidelity_font_test.cpp.

    layout_fidelity.py SOURCE OUTPUT...

One fontTools reading per font and one hb-shape run (batch mode) for all of
them.  Prints lines (tab-separated):
  features SOURCE-FEATURE-COUNT
  missing OUTPUT-INDEX TABLE TAG SCRIPT/LANG   a source feature the output lacks there
  shape OUTPUT-INDEX TAG TEXT SOURCE-GLYPHS OUTPUT-GLYPHS (from the first difference)
                        hb-shape with only that feature on differs (names or
                        positions by more than 1 unit)
  kern OUTPUT-INDEX SOURCE-PAIRS OUTPUT-PAIRS DIFFERING EXAMPLES KERN-TABLE-PAIRS
                        horizontal kerning of GPOS 'kern' expanded from
                        classes (within a lookup the first subtable that
                        covers a pair gives its value; lookups add up), the
                        source's glyphs matched to the output's through the
                        character map, their names, the substitutions that
                        reach unencoded glyphs, then advance and ink box
                        (glyph_map); examples use the output's names
"""
import json
import subprocess
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

SAMPLE = "ffi fl 1/2 H2O x\u00b2 \u0150 AVATAR To Wa fi 123"


def features(font):
    """{(table, tag): set of "script/lang"} and {tag: [lookup indices]} per table."""
    where, lookups = {}, {}
    for table in ("GSUB", "GPOS"):
        if table not in font or font[table].table.ScriptList is None:
            continue
        t = font[table].table
        records = t.FeatureList.FeatureRecord if t.FeatureList else []
        for sr in t.ScriptList.ScriptRecord:
            systems = [("dflt", sr.Script.DefaultLangSys)] if sr.Script.DefaultLangSys else []
            systems += [(lr.LangSysTag, lr.LangSys) for lr in sr.Script.LangSysRecord]
            for lang, ls in systems:
                for i in ls.FeatureIndex:
                    if i < len(records):
                        tag = records[i].FeatureTag
                        where.setdefault((table, tag), set()).add(sr.ScriptTag + "/" + lang.strip())
                        lookups.setdefault((table, tag), set()).update(records[i].Feature.LookupListIndex)
    return where, lookups


def first_glyphs(font, table, indices):
    """Glyphs a lookup's rules start from (ligatures with their components)."""
    out, seqs = [], []
    t = font[table].table
    for li in sorted(indices):
        lookup = t.LookupList.Lookup[li]
        for st in lookup.SubTable:
            if getattr(st, "ExtSubTable", None) is not None:
                st = st.ExtSubTable
            cov = getattr(st, "Coverage", None)
            if cov is None:
                cov = getattr(st, "MarkCoverage", None) or getattr(st, "InputCoverage", [None])[0] if hasattr(st, "InputCoverage") else None
            if hasattr(st, "ligatures"):
                for first, ligs in list(st.ligatures.items())[:6]:
                    for lig in ligs[:2]:
                        seqs.append([first] + list(lig.Component))
            if hasattr(st, "BaseCoverage") and hasattr(st, "MarkCoverage"):
                for b, m in zip(st.BaseCoverage.glyphs[:8], st.MarkCoverage.glyphs[:8]):
                    seqs.append([b, m])
            elif hasattr(st, "Mark1Coverage"):
                for a, m in zip(st.Mark2Coverage.glyphs[:8], st.Mark1Coverage.glyphs[:8]):
                    seqs.append([a, m, m])
            elif hasattr(st, "LigatureCoverage"):
                for a, m in zip(st.LigatureCoverage.glyphs[:8], st.MarkCoverage.glyphs[:8]):
                    seqs.append([a, m])
            elif cov is not None and hasattr(cov, "glyphs"):
                out += cov.glyphs[:12]
    return out, seqs


def text_for(font, table, indices, reverse):
    glyphs, seqs = first_glyphs(font, table, indices)
    chars = []
    for g in glyphs:
        if g in reverse and len(chars) < 16:
            chars.append(reverse[g])
    pieces = ["".join(chars)]
    for seq in seqs:
        if all(g in reverse for g in seq) and len(pieces) < 12:
            pieces.append("".join(reverse[g] for g in seq))
    text = SAMPLE + " " + " ".join(p for p in pieces if p)
    return "".join(c for c in text if c not in ";\n\t\\") or SAMPLE


def kerning(font):
    if "GPOS" not in font:
        return {}
    where, lookups = features(font)
    pairs = {}
    t = font["GPOS"].table
    for li in sorted(lookups.get(("GPOS", "kern"), ())):
        lookup = t.LookupList.Lookup[li]
        mine = {}
        for st in lookup.SubTable:
            if lookup.LookupType == 9:
                st = st.ExtSubTable
            if getattr(st, "LookupType", 2) != 2:
                continue
            if st.Format == 1:
                for i, ps in enumerate(st.PairSet):
                    left = st.Coverage.glyphs[i]
                    for r in ps.PairValueRecord:
                        v = getattr(r.Value1, "XAdvance", 0) or 0 if r.Value1 else 0
                        mine.setdefault((left, r.SecondGlyph), v)
            else:
                c1 = st.ClassDef1.classDefs if st.ClassDef1 else {}
                c2 = st.ClassDef2.classDefs if st.ClassDef2 else {}
                by2 = {}
                for g in font.getGlyphOrder():
                    by2.setdefault(c2.get(g, 0), []).append(g)
                for left in st.Coverage.glyphs:
                    row = st.Class1Record[c1.get(left, 0)].Class2Record
                    for k, rec in enumerate(row):
                        v = getattr(rec.Value1, "XAdvance", 0) or 0 if rec.Value1 else 0
                        if v == 0 and k == 0:
                            continue
                        for right in by2.get(k, ()):
                            mine.setdefault((left, right), v)
        for key, v in mine.items():
            pairs[key] = pairs.get(key, 0) + v
    return {k: v for k, v in pairs.items() if v != 0}


def substitutions(font):
    """{tag: ({glyph: substitute}, {components: ligature})} from the GSUB
    single, alternate (first alternate) and ligature lookups of each feature;
    the first lookup that maps a glyph gives its substitute."""
    out = {}
    if "GSUB" not in font or font["GSUB"].table.FeatureList is None:
        return out
    t = font["GSUB"].table
    for record in t.FeatureList.FeatureRecord:
        singles, ligatures = out.setdefault(record.FeatureTag, ({}, {}))
        for li in record.Feature.LookupListIndex:
            if li >= len(t.LookupList.Lookup):
                continue
            for st in t.LookupList.Lookup[li].SubTable:
                if getattr(st, "ExtSubTable", None) is not None:
                    st = st.ExtSubTable
                for a, b in (getattr(st, "mapping", None) or {}).items():
                    if isinstance(b, str):  # a multiple substitution maps to lists
                        singles.setdefault(a, b)
                for a, bs in (getattr(st, "alternates", None) or {}).items():
                    if bs:
                        singles.setdefault(a, bs[0])
                for first, ligs in (getattr(st, "ligatures", None) or {}).items():
                    for lig in ligs:
                        ligatures.setdefault((first,) + tuple(lig.Component), lig.LigGlyph)
    return out


def glyph_map(src, out):
    """Source glyph name -> the output's glyph: through the character map,
    then by name where the source has names of its own (a 'post' 3.0
    TrueType font has none: fontTools invents them), then, for glyphs only
    substitutions reach, through the substitutions of the same feature."""
    m = {}
    ocmap = out.getBestCmap() or {}
    for code, g in sorted((src.getBestCmap() or {}).items()):
        if g not in m and code in ocmap:
            m[g] = ocmap[code]
    named = "CFF " in src or "CFF2" in src or ("post" in src and src["post"].formatType != 3)
    if named:
        onames = set(out.getGlyphOrder())
        for g in src.getGlyphOrder():
            if g not in m and g in onames:
                m[g] = g
    ssub, osub = substitutions(src), substitutions(out)
    changed = True
    while changed:
        changed = False
        for tag, (singles, ligatures) in ssub.items():
            osingles, oligatures = osub.get(tag, ({}, {}))
            for a, b in singles.items():
                if b not in m and a in m and m[a] in osingles:
                    m[b] = osingles[m[a]]
                    changed = True
            for comps, lig in ligatures.items():
                if lig not in m and all(c in m for c in comps):
                    key = tuple(m[c] for c in comps)
                    if key in oligatures:
                        m[lig] = oligatures[key]
                        changed = True
    # The rest (reached only through features the output lacks, or through
    # none) by advance and ink box, where exactly one glyph on each side
    # has them.
    taken = set(m.values())
    def signatures(font, names):
        glyphs, metrics = font.getGlyphSet(), font["hmtx"].metrics
        by = {}
        for g in names:
            pen = BoundsPen(glyphs)
            glyphs[g].draw(pen)
            box = tuple(round(v) for v in pen.bounds) if pen.bounds else None
            by.setdefault((metrics[g][0], box), []).append(g)
        return by
    left = signatures(src, [g for g in src.getGlyphOrder() if g not in m])
    right = signatures(out, [g for g in out.getGlyphOrder() if g not in taken])
    for key, gs in left.items():
        if len(gs) == 1 and len(right.get(key, ())) == 1:
            m[gs[0]] = right[key][0]
    return m


# Tables the editor does not model that an output keeps: glyph references
# compared by name (through glyph_map), everything else as read.
KEPT_TABLES = ("MATH", "gasp")


def dump(obj, m):
    if isinstance(obj, str):
        return m.get(obj, obj)
    if obj is None or isinstance(obj, (int, float)):
        return repr(obj)
    if isinstance(obj, (list, tuple)):
        return "[" + ",".join(dump(x, m) for x in obj) + "]"
    if isinstance(obj, dict):
        return "{" + ",".join("%s:%s" % (dump(k, m), dump(v, m)) for k, v in sorted(obj.items())) + "}"
    if hasattr(obj, "__dict__"):
        return type(obj).__name__ + "{" + ",".join(
            "%s=%s" % (k, dump(v, m)) for k, v in sorted(vars(obj).items()) if not k.startswith("_") and k != "reader") + "}"
    return repr(obj)


def kept_tables(src, f, m):
    for tag in KEPT_TABLES:
        if tag not in src:
            continue
        if tag not in f:
            print("table\t%d\t%s\tmissing" % (fonts_index[id(f)], tag))
        elif dump(src[tag], m) != dump(f[tag], {}):
            print("table\t%d\t%s\tdiffers" % (fonts_index[id(f)], tag))


fonts_index = {}


def main():
    paths = sys.argv[1:]
    fonts = [TTFont(p, lazy=False) for p in paths]
    src = fonts[0]
    where, lookups = features(src)
    print("features\t%d" % len(where))
    reverse = {}
    for code, g in sorted(src.getBestCmap().items(), reverse=True):
        if code >= 0x20 and code not in (0x3B, 0x5C) and code < 0x10000:
            reverse[g] = chr(code)
    for n, f in enumerate(fonts[1:], 1):
        w, _ = features(f)
        for (table, tag), systems in sorted(where.items()):
            for s in sorted(systems - w.get((table, tag), set())):
                print("missing\t%d\t%s\t%s\t%s" % (n, table, tag, s))
    # One hb-shape run: every feature alone on, every font.
    tags = sorted({tag for (_, tag) in where})
    jobs = []
    for tag in tags:
        idx = set()
        for table in ("GSUB", "GPOS"):
            idx_t = lookups.get((table, tag), set())
            if idx_t:
                text = text_for(src, table, idx_t, reverse)
        feats = ",".join(["-" + t for t in tags if t != tag] + ["+" + tag])
        for p in paths:
            jobs.append((tag, text, p, "%s;--features=%s;--no-clusters;--text=%s" % (p, feats, text)))
    result = subprocess.run(["hb-shape", "--batch"], input="\n".join(j[3] for j in jobs) + "\n",
                            capture_output=True, text=True)
    lines = result.stdout.splitlines()
    if len(lines) != len(jobs):
        print("error\thb-shape answered %d lines for %d jobs: %s" % (len(lines), len(jobs), result.stderr[:300]))
        return
    shaped = {}
    for (tag, text, p, _), line in zip(jobs, lines):
        shaped[(tag, p)] = (text, line)

    def parse(line):
        out = []
        for item in line.strip("[]").split("|"):
            # "name@dx,dy+advance" (no clusters): the name ends at the
            # first "@" or "+" after its first character.
            cut = len(item)
            for mark in "@+":
                at = item.find(mark, 1)
                if at > 0:
                    cut = min(cut, at)
            name, pos = item[:cut], item[cut:]
            nums = pos.replace("@", " ").replace("+", " ").replace(",", " ").split()
            out.append((name, [int(x) for x in nums]))
        return out

    for n, p in enumerate(paths[1:], 1):
        for tag in tags:
            text, want = shaped[(tag, paths[0])]
            _, got = shaped[(tag, p)]
            a, b = parse(want), parse(got)
            # A source without glyph names (hb-shape says "gid61") is
            # compared by positions alone.
            same = len(a) == len(b) and all(
                (x[0] == y[0] or (x[0].startswith("gid") and x[0][3:].isdigit())) and len(x[1]) == len(y[1]) and
                all(abs(u - v) <= 1 for u, v in zip(x[1], y[1]))
                for x, y in zip(a, b))
            if not same:
                # From the first glyph that differs.
                at = 0
                while at < min(len(a), len(b)) and a[at] == b[at]:
                    at += 1
                ws, gs = want.strip("[]").split("|"), got.strip("[]").split("|")
                print("shape\t%d\t%s\t%s\t%s\t%s" % (n, tag, text, "|".join(ws[at:at + 4]), "|".join(gs[at:at + 4])))
    source_kern = kerning(src)
    for n, f in enumerate(fonts[1:], 1):
        # The source's pairs under the output's glyph names.
        m = glyph_map(src, f)
        kern = {(m.get(a, a), m.get(b, b)): v for (a, b), v in source_kern.items()}
        k = kerning(f)
        differ = [key for key in set(kern) | set(k) if kern.get(key, 0) != k.get(key, 0)]
        examples = " ".join("%s-%s:%d/%d" % (a, b, kern.get((a, b), 0), k.get((a, b), 0)) for a, b in sorted(differ)[:6])
        table = 0
        if "kern" in f:
            table = sum(len(st.kernTable) for st in f["kern"].kernTables if hasattr(st, "kernTable"))
        print("kern\t%d\t%d\t%d\t%d\t%s\t%d" % (n, len(kern), len(k), len(differ), examples, table))
        fonts_index[id(f)] = n
        kept_tables(src, f, m)


if __name__ == "__main__":
    main()
