# fontTools on the jobs of the path builder benchmark; prints seconds.
#   peer.py outlines <collection>   every glyph of member 0 drawn into a
#       RecordingPen (the CFF decompiled first, as the builder reads it)
#   peer.py classpairs <collection> the 'kern' class pairs of member 0
#       (every 'kern' lookup once, format-2 class pairs with a non-zero
#       value and both classes non-empty)
import sys
import time

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def outlines(path):
    font = TTFont(path, fontNumber=0)
    start = time.perf_counter()
    top = font["CFF "].cff.topDictIndex[0]
    for name in font.getGlyphOrder():
        pen = RecordingPen()
        top.CharStrings[name].draw(pen)
    return time.perf_counter() - start


def classpairs(path):
    font = TTFont(path, fontNumber=0)
    start = time.perf_counter()
    table = font["GPOS"].table
    seen = []
    for rec in table.FeatureList.FeatureRecord:
        if rec.FeatureTag == "kern":
            seen += [i for i in rec.Feature.LookupListIndex if i not in seen]
    count = 0
    for i in seen:
        lookup = table.LookupList.Lookup[i]
        for st in lookup.SubTable:
            st = st.ExtSubTable if lookup.LookupType == 9 else st
            if getattr(st, "Format", 0) != 2:
                continue
            cd1, cd2 = st.ClassDef1.classDefs, st.ClassDef2.classDefs
            firsts, seconds = {}, {}
            for g in st.Coverage.glyphs:
                firsts.setdefault(cd1.get(g, 0), []).append(g)
            for g, c in cd2.items():
                seconds.setdefault(c, []).append(g)
            for a, row in enumerate(st.Class1Record):
                for b, r in enumerate(row.Class2Record):
                    v = (getattr(r.Value1, "XAdvance", 0) or 0) - (getattr(r.Value2, "XAdvance", 0) or 0)
                    if v and firsts.get(a) and seconds.get(b):
                        count += 1
    return time.perf_counter() - start


if __name__ == "__main__":
    job, path = sys.argv[1], sys.argv[2]
    print(outlines(path) if job == "outlines" else classpairs(path))
