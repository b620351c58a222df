# fontTools as the oracle of the GSUB/GPOS tests.
#
#   kern <font[#member]>  the pairs and class pairs of the GPOS 'kern'
#       feature by these rules: every 'kern' feature record, each lookup
#       once (in the order first reached), pair lookups (extensions
#       unwrapped); format 1 every record (zero values too), value
#       value1.XAdvance - value2.XAdvance; format 2 the class pairs with a
#       non-zero value, first classes from the coverage (a glyph classDef1
#       does not list is class 0), second classes only as classDef2 lists
#       them.  Within one lookup a pair is left out when an earlier
#       subtable decides it (a format-1 subtable listing it, a format-2
#       subtable covering its first glyph with classes in range), and a
#       class pair leaves out first glyphs an earlier format-2 subtable
#       covers.  Lines "pairs <count> <hash>" and "classpairs <count> <hash>"
#       (FNV-1a 64 over the sorted lines "l r v" / "firsts|seconds").
#   read <font>  what fontTools reads of a GPOS or GSUB written by the
#       tests: "kernpairs <count> <hash>" over the 'kern' pairs,
#       "ligatures <count> <hash>" over "glyph c1 c2 ...", "ascending
#       <0|1>" (every coverage of the tables in ascending order) and
#       "subtables <n>".
#   shape <font>  hb-shape on the font: 200 'kern' pairs spread over the
#       pairs whose glyphs the cmap reaches, shaped with only 'kern' on, the
#       first glyph's advance equal to its hmtx advance plus the value
#       (left-to-right characters only, no marks)
#       ("shapedpairs <good> <tried>"); every 'liga' ligature whose
#       components the cmap reaches, shaped with only 'liga' on, giving the
#       ligature glyph alone ("shapedligatures <good> <tried>").
#   shapedkern <font>  what hb-shape's 'kern' adds to the first glyph's
#       advance, over pairs of the basic Latin letters and of letters then
#       small capitals ('smcp' on the second character only): lines
#       "<first gid> <second gid> <value>" for every pair that shapes to two
#       glyphs with and without 'kern' (zero values too).
#   params <font>  every feature record of GSUB and GPOS with parameters,
#       one line "<table> <tag> <fields>" with the fields fontTools reads
#       ('size', 'ssXX' and 'cvXX' blocks), sorted.
# The answer goes to the file named last (beside, then renamed).
import os
import subprocess
import sys
import tempfile
import unicodedata

from fontTools.ttLib import TTFont


def fnv(lines):
    h = 0xCBF29CE484222325
    for line in sorted(lines):
        for b in (line + "\n").encode():
            h ^= b
            h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def xadv(v):
    return getattr(v, "XAdvance", 0) or 0 if v is not None else 0


def open_font(spec):
    path, _, member = spec.partition("#")
    return TTFont(path, fontNumber=int(member) if member else -1)


def subtables(lookup):
    for st in lookup.SubTable:
        if lookup.LookupType in (7, 9):
            yield st.ExtSubTable
        else:
            yield st


def kern_lookups(table):
    seen = []
    for rec in table.FeatureList.FeatureRecord:
        if rec.FeatureTag != "kern":
            continue
        for i in rec.Feature.LookupListIndex:
            if i not in seen:
                seen.append(i)
    return [table.LookupList.Lookup[i] for i in seen]


def kern(spec):
    font = open_font(spec)
    gid = font.getGlyphID
    pairs, classes = [], []
    order = font.getGlyphOrder()
    gpos = font["GPOS"].table if "GPOS" in font else None
    for lookup in kern_lookups(gpos) if gpos else []:
        listed, covered = set(), set()  # decided by earlier subtables
        for st in subtables(lookup):
            if getattr(st, "LookupType", 2) != 2 and lookup.LookupType == 9:
                continue
            if lookup.LookupType not in (2, 9):
                continue
            if st.Format == 1:
                for first, ps in zip(st.Coverage.glyphs, st.PairSet):
                    for r in ps.PairValueRecord:
                        v = xadv(r.Value1) - xadv(r.Value2)
                        if first not in covered and (first, r.SecondGlyph) not in listed:
                            pairs.append("%d %d %d" % (gid(first), gid(r.SecondGlyph), v))
                for first, ps in zip(st.Coverage.glyphs, st.PairSet):
                    for r in ps.PairValueRecord:
                        listed.add((first, r.SecondGlyph))
            elif st.Format == 2:
                cd1 = st.ClassDef1.classDefs if st.ClassDef1 else {}
                cd2 = st.ClassDef2.classDefs if st.ClassDef2 else {}
                firsts = {}
                for g in st.Coverage.glyphs:
                    if g in covered:
                        continue
                    firsts.setdefault(cd1.get(g, 0), []).append(gid(g))
                seconds = {}
                for g, c in cd2.items():
                    if c:
                        seconds.setdefault(c, []).append(gid(g))
                for i, row in enumerate(st.Class1Record):
                    for j, rec in enumerate(row.Class2Record):
                        v = xadv(rec.Value1) - xadv(rec.Value2)
                        if v == 0:
                            continue
                        a, b = firsts.get(i, []), seconds.get(j, [])
                        for x in a:
                            for y in b:
                                if (order[x], order[y]) not in listed:
                                    pairs.append("%d %d %d" % (x, y, v))
                        if a and b:
                            classes.append("%s|%s" % (" ".join(map(str, sorted(a))), " ".join(map(str, sorted(b)))))
                if st.Class2Count and all(c < st.Class2Count for c in cd2.values()):
                    covered.update(g for g in st.Coverage.glyphs if cd1.get(g, 0) < st.Class1Count)
    return "pairs %d %s\nclasspairs %d %s\n" % (len(pairs), fnv(pairs), len(classes), fnv(classes))


def read(path):
    font = TTFont(path)
    gid = font.getGlyphID
    lines = []
    ascending = 1
    count = 0
    if "GPOS" in font:
        lines.append(kern(path).splitlines()[0].replace("pairs", "kernpairs", 1))
        for lookup in font["GPOS"].table.LookupList.Lookup:
            for st in subtables(lookup):
                count += 1
                ids = [gid(g) for g in st.Coverage.glyphs]
                ascending &= int(ids == sorted(set(ids)))
    if "GSUB" in font:
        ligs = []
        for lookup in font["GSUB"].table.LookupList.Lookup:
            for st in subtables(lookup):
                count += 1
                if hasattr(st, "ligatures"):
                    ids = [gid(g) for g in st.ligatures]
                    ascending &= int(ids == sorted(set(ids)))
                    for first, ls in st.ligatures.items():
                        for l in ls:
                            ligs.append(" ".join(str(gid(g)) for g in [l.LigGlyph, first] + list(l.Component)))
        lines.append("ligatures %d %s" % (len(ligs), fnv(ligs)))
    lines.append("ascending %d" % ascending)
    lines.append("subtables %d" % count)
    return "\n".join(lines) + "\n"


def hb(path, features, lines):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
        name = f.name
    try:
        out = subprocess.run(["hb-shape", "--no-glyph-names", "--features=" + features, "--text-file=" + name, path],
                             capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(name)
    return [line.strip()[1:-1].split("|") for line in out.splitlines()]


def shape(path):
    font = TTFont(path)
    gid = font.getGlyphID
    # Left-to-right characters that are not marks or format controls: text
    # the shaper neither reorders nor positions as marks.
    reverse = {}
    for code, name in sorted(font.getBestCmap().items(), reverse=True):
        ch = chr(code)
        if unicodedata.bidirectional(ch) == "L" and unicodedata.category(ch)[0] in "LNPS":
            reverse[gid(name)] = code
    hmtx = font["hmtx"]
    order = font.getGlyphOrder()
    pairs = {}
    for lookup in kern_lookups(font["GPOS"].table):
        for st in subtables(lookup):
            if st.Format != 1:
                continue
            for first, ps in zip(st.Coverage.glyphs, st.PairSet):
                for r in ps.PairValueRecord:
                    key = (gid(first), gid(r.SecondGlyph))
                    if key not in pairs and key[0] in reverse and key[1] in reverse:
                        pairs[key] = xadv(r.Value1)
    keys = sorted(pairs)
    chosen = [keys[i * len(keys) // 200] for i in range(200)] if len(keys) >= 200 else keys
    rows = hb(path, "-liga,kern", [chr(reverse[a]) + chr(reverse[b]) for a, b in chosen])
    good = 0
    for (a, b), row in zip(chosen, rows):
        first = row[0]
        glyph = int(first.split("=")[0])
        advance = int(first.split("+")[-1])
        good += int(glyph == a and advance == hmtx[order[a]][0] + pairs[(a, b)])
    ligs = []
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for st in subtables(lookup):
            for first, ls in getattr(st, "ligatures", {}).items():
                for l in ls:
                    comps = [gid(first)] + [gid(c) for c in l.Component]
                    if all(c in reverse for c in comps):
                        ligs.append((gid(l.LigGlyph), "".join(chr(reverse[c]) for c in comps)))
    rows = hb(path, "-kern,liga", [t for _, t in ligs])
    lgood = sum(int(len(row) == 1 and int(row[0].split("=")[0]) == g) for (g, _), row in zip(ligs, rows))
    return "shapedpairs %d %d\nshapedligatures %d %d\n" % (good, len(chosen), lgood, len(ligs))


def shapedkern(path):
    letters = [chr(c) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B))]
    text = [a + b for a in letters for b in letters]
    lines = []
    for smcp in ("", ",smcp[1:2]"):
        off = hb(path, "-kern,-liga,-clig,-dlig" + smcp, text)
        on = hb(path, "kern,-liga,-clig,-dlig" + smcp, text)
        for a, b in zip(off, on):
            if len(a) != 2 or len(b) != 2 or [g.split("=")[0] for g in a] != [g.split("=")[0] for g in b]:
                continue
            value = int(b[0].split("+")[-1]) - int(a[0].split("+")[-1])
            lines.append("%s %s %d" % (a[0].split("=")[0], a[1].split("=")[0], value))
    return "\n".join(sorted(set(lines))) + "\n"


def params(path):
    font = TTFont(path)
    lines = []
    for tag in ("GSUB", "GPOS"):
        if tag not in font:
            continue
        for record in font[tag].table.FeatureList.FeatureRecord:
            p = record.Feature.FeatureParams
            if p is None:
                continue
            fields = " ".join("%s=%r" % (k, v) for k, v in sorted(vars(p).items()))
            lines.append("%s %s %s" % (tag, record.FeatureTag, fields))
    return "\n".join(sorted(lines)) + "\n"


def save(target, text):
    with open(target + ".part", "w") as f:
        f.write(text)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    command, arguments, target = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if command == "kern":
        save(target, kern(arguments[0]))
    elif command == "shape":
        save(target, shape(arguments[0]))
    elif command == "read":
        save(target, read(arguments[0]))
    elif command == "shapedkern":
        save(target, shapedkern(arguments[0]))
    elif command == "params":
        save(target, params(arguments[0]))
