#!/usr/bin/python3
"""fontTools as the oracle of the Coverage, ClassDef and ValueRecord tests.

  coverage_oracle.py FONT INDEX
      "glyphs <count>" and one glyph name per line (fontTools' glyph order);
      then, walking GDEF, GSUB and GPOS in this order (every lookup, every
      subtable after extension unwrapping, in file order), one line per
      Coverage, ClassDef and ValueRecord met:
        cov <where> <glyph names...>
        cd <where> <name:class...>      (class 0 left out; by glyph index)
        val <where> <XPlacement> <YPlacement> <XAdvance> <YAdvance>
      where <where> is "<table>/<lookup>/<subtable>/<slot>".  The tests walk
      the same tables in C++ and must print the same lines.
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables

# Keep the substitution subtables' Coverage as read (fontTools otherwise
# folds it into mappings).
for name in ("SingleSubst", "MultipleSubst", "AlternateSubst", "LigatureSubst"):
    delattr(getattr(otTables, name), "postRead")

out = []


def cov(where, c):
    if c is not None:
        out.append("cov %s %s" % (where, " ".join(c.glyphs)))


def cd(where, c, font):
    if c is not None:
        items = sorted(((font.getGlyphID(g), g, k) for g, k in c.classDefs.items() if k), key=lambda t: t[0])
        out.append("cd %s %s" % (where, " ".join("%s:%d" % (g, k) for _, g, k in items)))


def val(where, v):
    get = lambda a: getattr(v, a, 0) if v is not None else 0  # noqa: E731
    out.append("val %s %d %d %d %d" % (where, get("XPlacement"), get("YPlacement"), get("XAdvance"),
                                       get("YAdvance")))


def context(where, st, font, chained):
    if st.Format in (1, 2):
        cov(where + "/cov", st.Coverage)
    if st.Format == 2:
        if chained:
            cd(where + "/back", st.BacktrackClassDef, font)
            cd(where + "/input", st.InputClassDef, font)
            cd(where + "/ahead", st.LookAheadClassDef, font)
        else:
            cd(where + "/class", st.ClassDef, font)
    if st.Format == 3:
        if chained:
            for i, c in enumerate(st.BacktrackCoverage):
                cov("%s/back%d" % (where, i), c)
            for i, c in enumerate(st.InputCoverage):
                cov("%s/input%d" % (where, i), c)
            for i, c in enumerate(st.LookAheadCoverage):
                cov("%s/ahead%d" % (where, i), c)
        else:
            for i, c in enumerate(st.Coverage):
                cov("%s/input%d" % (where, i), c)


def subtable(table, where, kind, st, font):
    if table == "GSUB":
        if kind in (1, 2, 3, 4):
            cov(where + "/cov", st.Coverage)
        elif kind in (5, 6):
            context(where, st, font, kind == 6)
        elif kind == 8:
            cov(where + "/cov", st.Coverage)
            for i, c in enumerate(st.BacktrackCoverage):
                cov("%s/back%d" % (where, i), c)
            for i, c in enumerate(st.LookAheadCoverage):
                cov("%s/ahead%d" % (where, i), c)
        return
    if kind == 1:
        cov(where + "/cov", st.Coverage)
        if st.Format == 1:
            val(where + "/v", st.Value)
        else:
            for i, v in enumerate(st.Value):
                val("%s/v%d" % (where, i), v)
    elif kind == 2:
        cov(where + "/cov", st.Coverage)
        if st.Format == 1:
            for i, ps in enumerate(st.PairSet):
                for j, r in enumerate(ps.PairValueRecord):
                    val("%s/p%d.%d.1" % (where, i, j), getattr(r, "Value1", None))
                    val("%s/p%d.%d.2" % (where, i, j), getattr(r, "Value2", None))
        else:
            cd(where + "/c1", st.ClassDef1, font)
            cd(where + "/c2", st.ClassDef2, font)
            for i, c1 in enumerate(st.Class1Record):
                for j, c2 in enumerate(c1.Class2Record):
                    val("%s/c%d.%d.1" % (where, i, j), getattr(c2, "Value1", None))
                    val("%s/c%d.%d.2" % (where, i, j), getattr(c2, "Value2", None))
    elif kind == 3:
        cov(where + "/cov", st.Coverage)
    elif kind in (4, 5, 6):
        first = {4: "MarkCoverage", 5: "MarkCoverage", 6: "Mark1Coverage"}[kind]
        second = {4: "BaseCoverage", 5: "LigatureCoverage", 6: "Mark2Coverage"}[kind]
        cov(where + "/cov1", getattr(st, first))
        cov(where + "/cov2", getattr(st, second))
    elif kind in (7, 8):
        context(where, st, font, kind == 8)


def main(path, index):
    font = TTFont(path, fontNumber=int(index), lazy=True)
    order = font.getGlyphOrder()
    out.append("glyphs %d" % len(order))
    out.extend(order)
    if "GDEF" in font:
        gdef = font["GDEF"].table
        cd("GDEF/0/0/glyph", gdef.GlyphClassDef, font)
        cd("GDEF/0/0/mark", gdef.MarkAttachClassDef, font)
        sets = getattr(gdef, "MarkGlyphSetsDef", None)
        if sets is not None:
            for i, c in enumerate(sets.Coverage):
                cov("GDEF/0/0/set%d" % i, c)
    for table in ("GSUB", "GPOS"):
        if table not in font or font[table].table.LookupList is None:
            continue
        for li, lookup in enumerate(font[table].table.LookupList.Lookup):
            for si, st in enumerate(lookup.SubTable):
                kind = lookup.LookupType
                if (table, kind) in (("GSUB", 7), ("GPOS", 9)):
                    kind = st.ExtensionLookupType
                    st = st.ExtSubTable
                subtable(table, "%s/%d/%d" % (table, li, si), kind, st, font)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
