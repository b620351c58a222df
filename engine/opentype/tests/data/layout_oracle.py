#!/usr/bin/python3
"""fontTools as the oracle of the layout reading tests.

  layout_oracle.py FONT INDEX [kern]
      "glyphs <count>", then per glyph "<name> <unicode hex or -> <GDEF class>";
      then the lines the layout dump of the tests prints from the engine:
        lookup <global> <label> <type> <flags> <subtables>
        lang <script> <language> <required tag or -> <tag>:<lookups> ...
        sub <global>.<sub> <kind> ...       (contents, one line per subtable)
      With "kern": also "kern0 <left> <right> <value>" for every pair of the
      horizontal format 0 subtables of a Microsoft 'kern' table, and
      "gpos <left> <right> <value>" for every pair the lookups of the 'kern'
      features resolve: in one lookup the first subtable covering the left
      glyph wins, a later lookup replaces an earlier one's value;
      value = Value1.XAdvance + Value2.XPlacement.
"""
import sys

from fontTools.ttLib import TTFont

GPOS_LETTERS = "spcblmtxUU"
GSUB_LETTERS = "smaltxUUU"


def label(table, kind, number):
    letters = GPOS_LETTERS if table == "GPOS" else GSUB_LETTERS
    letter = letters[kind - 1] if 1 <= kind <= len(letters) else "U"
    return ("%c%.3d" % (letter, number))[:4]


def kept(table, kind):
    return kind in ((1, 2, 3, 4) if table == "GPOS" else (1, 2, 3, 4, 5, 6))


def unwrap(table, lookup):
    kind = lookup.LookupType
    subs = list(lookup.SubTable)
    if (table, kind) in (("GSUB", 7), ("GPOS", 9)) and subs:
        kind = subs[0].ExtensionLookupType
        subs = [s.ExtSubTable for s in subs]
    return kind, subs


def v4(v):
    g = lambda a: getattr(v, a, 0) if v is not None else 0  # noqa: E731
    return "%d,%d,%d,%d" % (g("XPlacement"), g("YPlacement"), g("XAdvance"), g("YAdvance"))


def empty(v):
    return v is None or all(getattr(v, a, 0) == 0 for a in ("XPlacement", "YPlacement", "XAdvance", "YAdvance"))


def anchor(a):
    return "-" if a is None else "%d,%d" % (a.XCoordinate, a.YCoordinate)


def glyphs(names):
    return ",".join(names)


def contents(table, kind, st, font, base, where):
    order = font.getGlyphOrder()
    gid = font.getGlyphID
    if table == "GSUB":
        if kind == 1:
            return "single " + " ".join("%s>%s" % (a, b) for a, b in st.mapping.items())
        if kind == 2:
            return "multiple " + " ".join("%s>%s" % (a, glyphs(b)) for a, b in st.mapping.items())
        if kind == 3:
            return "alternate " + " ".join("%s>%s" % (a, glyphs(b)) for a, b in st.alternates.items())
        if kind == 4:
            items = []
            for first, ligs in st.ligatures.items():
                for lig in ligs:
                    items.append("%s>%s" % (glyphs([first] + list(lig.Component)), lig.LigGlyph))
            return "ligature " + " ".join(items)
        recs = lambda rs: ";".join("%d:%d" % (r.SequenceIndex, r.LookupListIndex + base) for r in rs)  # noqa: E731
        if kind == 6:
            if st.Format != 3:
                return "chain%d" % st.Format
            back = list(st.BacktrackCoverage)
            return "chain3 %s|%s|%s %s" % ("/".join(glyphs(c.glyphs) for c in back),
                                          "/".join(glyphs(c.glyphs) for c in st.InputCoverage),
                                          "/".join(glyphs(c.glyphs) for c in st.LookAheadCoverage),
                                          recs(st.SubstLookupRecord))
        if st.Format == 1:
            rules = []
            for first, rs in zip(st.Coverage.glyphs, st.SubRuleSet):
                if rs is None:
                    continue
                for r in rs.SubRule:
                    if r.GlyphCount == 0:
                        continue
                    rules.append("%s %s" % ("/".join([first] + list(r.Input)), recs(r.SubstLookupRecord)))
            return "context1 " + " ".join(rules)
        if st.Format == 2:
            members = {}
            for g in sorted(st.ClassDef.classDefs, key=gid):
                members.setdefault(st.ClassDef.classDefs[g], []).append(g)
            cls = lambda c: glyphs(members.get(c, [])) if c else ""  # noqa: E731
            rules = []
            for i, cs in enumerate(st.SubClassSet):
                if cs is None:
                    continue
                for r in cs.SubClassRule:
                    if r.GlyphCount == 0:
                        continue
                    rules.append("%s %s" % ("/".join(cls(c) for c in [i] + list(r.Class)), recs(r.SubstLookupRecord)))
            return "context2 " + " ".join(rules)
        return "context3 %s %s" % ("/".join(glyphs(c.glyphs) for c in st.Coverage), recs(st.SubstLookupRecord))
    if kind == 1:
        cov = st.Coverage.glyphs
        if st.Format == 1:
            return "psingle " + " ".join("%s=%s" % (g, v4(st.Value)) for g in cov)
        return "psingle " + " ".join("%s=%s" % (g, v4(v)) for g, v in zip(cov, st.Value))
    if kind == 2:
        out = []
        if st.Format == 1:
            for first, ps in zip(st.Coverage.glyphs, st.PairSet):
                for r in ps.PairValueRecord:
                    v1, v2 = getattr(r, "Value1", None), getattr(r, "Value2", None)
                    if empty(v1) and empty(v2):
                        continue
                    out.append((0, gid(first), gid(r.SecondGlyph), "%s|%s=%s/%s" % (first, r.SecondGlyph, v4(v1), v4(v2))))
        elif st.Format == 2:
            c1, c2 = st.ClassDef1.classDefs, st.ClassDef2.classDefs
            members1, members2 = {}, {}
            for g in sorted(c1, key=gid):
                members1.setdefault(c1[g], []).append(g)
            for g in sorted(c2, key=gid):
                members2.setdefault(c2[g], []).append(g)
            members1[0] = [g for g in st.Coverage.glyphs if g not in c1]
            for i, rec in enumerate(st.Class1Record):
                for j, r in enumerate(rec.Class2Record):
                    v1, v2 = getattr(r, "Value1", None), getattr(r, "Value2", None)
                    if j == 0 or (empty(v1) and empty(v2)):
                        continue
                    left, right = members1.get(i, []), members2.get(j, [])
                    if not left or not right:
                        continue
                    glyph_pair = len(left) == 1 and len(right) == 1
                    out.append((0 if glyph_pair else 1, gid(left[0]), gid(right[0]),
                                "%s|%s=%s/%s" % (glyphs(left), glyphs(right), v4(v1), v4(v2))))
        out.sort(key=lambda t: (t[0], t[1], t[2]))
        return "pair " + " ".join(t[3] for t in out)
    if kind == 3:
        return "cursive " + " ".join("%s=%s/%s" % (g, anchor(r.EntryAnchor), anchor(r.ExitAnchor))
                                     for g, r in zip(st.Coverage.glyphs, st.EntryExitRecord))
    if kind == 4:
        marks = " ".join("%s=%d:%s" % (g, r.Class, anchor(r.MarkAnchor))
                         for g, r in zip(st.MarkCoverage.glyphs, st.MarkArray.MarkRecord))
        bases = " ".join("%s=%s" % (g, "/".join(anchor(a) for a in r.BaseAnchor))
                         for g, r in zip(st.BaseCoverage.glyphs, st.BaseArray.BaseRecord))
        return "marktobase %s ; %s" % (marks, bases)
    return None


def main(path, index, kern):
    font = TTFont(path, fontNumber=int(index), lazy=False)
    order = font.getGlyphOrder()
    cmap = {}
    for code, name in sorted(font.getBestCmap().items(), reverse=True):
        cmap[name] = code
    classes = {}
    if "GDEF" in font and font["GDEF"].table.GlyphClassDef is not None:
        classes = font["GDEF"].table.GlyphClassDef.classDefs
    out = ["glyphs %d" % len(order)]
    for g in order:
        out.append("%s %s %d" % (g, "%X" % cmap[g] if g in cmap else "-", classes.get(g, 0)))
    lookup_base = {"GPOS": 0, "GSUB": 0}
    if "GPOS" in font and font["GPOS"].table.LookupList is not None:
        lookup_base["GSUB"] = len(font["GPOS"].table.LookupList.Lookup)
    langs = {}
    for table in ("GPOS", "GSUB"):
        if table not in font:
            continue
        t = font[table].table
        base = lookup_base[table]
        n = len(t.LookupList.Lookup) if t.LookupList else 0
        if t.LookupList:
            for i, lookup in enumerate(t.LookupList.Lookup):
                kind, subs = unwrap(table, lookup)
                k = len(subs) if kept(table, kind) else 0
                out.append("lookup %d %s %d %d %d" % (base + i, label(table, kind, base + i + 1), kind, lookup.LookupFlag, k))
                if kept(table, kind):
                    for s, st in enumerate(subs):
                        c = contents(table, kind, st, font, lookup_base["GSUB"], None)
                        if c is not None:
                            out.append("sub %d.%d %s" % (base + i, s, c))
        feats = t.FeatureList.FeatureRecord if t.FeatureList else []

        def feature(fi):
            if fi >= len(feats):
                return None
            f = feats[fi]
            ls = [l + base for l in f.Feature.LookupListIndex if l < n]
            if not ls:
                return None
            tag = "REQD" if f.FeatureTag == "    " else f.FeatureTag
            return "%s:%s" % (tag, ",".join(str(l) for l in ls))
        if t.ScriptList:
            for sr in t.ScriptList.ScriptRecord:
                systems = []
                if sr.Script.DefaultLangSys is not None:
                    systems.append(("DFLT", sr.Script.DefaultLangSys))
                for lr in sr.Script.LangSysRecord:
                    systems.append((lr.LangSysTag, lr.LangSys))
                for tag, ls in systems:
                    entry = langs.setdefault((sr.ScriptTag, tag), [set(), "-"])
                    for fi in ls.FeatureIndex:
                        f = feature(fi)
                        if f:
                            entry[0].add(f)
                    entry[1] = "-"
                    if ls.ReqFeatureIndex != 0xFFFF:
                        f = feature(ls.ReqFeatureIndex)
                        entry[1] = f.split(":")[0] if f else "-"
    for (script, lang), (features, req) in sorted(langs.items()):
        out.append(("lang %s %s %s %s" % (script, lang, req, " ".join(sorted(features)))).rstrip())
    if kern:
        if "kern" in font:
            for st in font["kern"].kernTables:
                if getattr(st, "format", None) == 0 and st.coverage & 1:
                    for (l, r), v in st.kernTable.items():
                        out.append("kern0 %s %s %d" % (l, r, v))
        if "GPOS" in font:
            t = font["GPOS"].table
            lookups = []
            for f in t.FeatureList.FeatureRecord:
                if f.FeatureTag == "kern":
                    lookups.extend(f.Feature.LookupListIndex)
            resolved = {}
            for li in sorted(set(lookups)):
                mine = {}
                kind, subs = unwrap("GPOS", t.LookupList.Lookup[li])
                if kind != 2:
                    continue
                done = set()  # left glyphs a subtable of this lookup covered
                for st in subs:
                    cov = st.Coverage.glyphs
                    if st.Format == 1:
                        for first, ps in zip(cov, st.PairSet):
                            if first in done:
                                continue
                            for r in ps.PairValueRecord:
                                v = getattr(getattr(r, "Value1", None), "XAdvance", 0) or 0
                                v += getattr(getattr(r, "Value2", None), "XPlacement", 0) or 0
                                mine.setdefault((first, r.SecondGlyph), v)
                    else:
                        c1, c2 = st.ClassDef1.classDefs, st.ClassDef2.classDefs
                        members2 = {}
                        for g, k in c2.items():
                            members2.setdefault(k, []).append(g)
                        for first in cov:
                            if first in done:
                                continue
                            rec = st.Class1Record[c1.get(first, 0)]
                            for j, r in enumerate(rec.Class2Record):
                                if j == 0:
                                    continue
                                v = getattr(getattr(r, "Value1", None), "XAdvance", 0) or 0
                                v += getattr(getattr(r, "Value2", None), "XPlacement", 0) or 0
                                for second in members2.get(j, []):
                                    mine.setdefault((first, second), v)
                    done.update(cov)
                resolved.update(mine)  # a later lookup's value replaces an earlier one
            for (l, r), v in resolved.items():
                out.append("gpos %s %s %d" % (l, r, v))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "kern")
