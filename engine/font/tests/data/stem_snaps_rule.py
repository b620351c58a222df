#!/usr/bin/python3
"""The stem snaps a font's Type 1 stems give, worked out here from the rule
the engine applies, on the stems the glyph tests' t1_hints_oracle.py reads
with t1disasm.

Prints the oracle's stems ("G <name>", "H <position> <width>",
"V <position> <width>", glyphs in the order of the OpenType font the engine
test loads), then:
  SNAPH <widths>   horizontal stem snaps (maxH 6), SNAPV likewise (maxV 6)
  STD <stdHW> <stdVW>
  TTH <widths>     TrueType stems added (named "Y: <width>"), TTV ("X: ...")
  FONT <StdHW> <StdVW>   the Type 1 font's own values, for comparison

The rule: stems counted per direction (vertical hints, then horizontal
ones; a width of 0 and horizontal ghosts of width -20 or -21 not), distinct
absolute widths in first-seen order (at most 512) with their counts; with
more than 16 stems the widths sorted by count (stable), threshold =
max(1, first width // 15), take = min(max, max(1, rows // 5)) rows, each
kept when it lies more than the threshold from every kept width; entries
after the first sorted ascending when there are more than two.

Run: stem_snaps_rule.py <t1disasm> <font.t1> <font.otf>"""
import os
import re
import subprocess
import sys

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, "..", "..", "..", "glyph", "tests", "data", "t1_hints_oracle.py")


def choose(rows, instances, maximum):
    if instances <= 16 or not rows:
        return []
    order = sorted(rows.items(), key=lambda kv: -kv[1][1])  # stable: first seen first among equals
    threshold = max(1, order[0][0] // 15)
    take = min(maximum, max(1, len(order) // 5))
    kept = []
    for width, _ in order[:take]:
        nearest = min((abs(width - k) for k in kept), default=65536)
        if nearest > threshold:
            kept.append(width)
    if len(kept) > 2:
        kept = kept[:1] + sorted(kept[1:])
    return kept


def main():
    disasm, t1, otf = sys.argv[1:4]
    text = subprocess.run([sys.executable, ORACLE, disasm, t1], capture_output=True, text=True, check=True).stdout
    stems = {}
    name = None
    for line in text.splitlines():
        f = line.split()
        if f[0] == "G":
            name = f[1]
            stems[name] = {"H": [], "V": []}
        elif f[0] in ("H", "V"):
            stems[name][f[0]].append((int(f[1]), int(f[2])))
    order = TTFont(otf, lazy=True).getGlyphOrder()
    rows = {"H": {}, "V": {}}   # width -> [first seen, count]
    counts = {"H": 0, "V": 0}
    out = []
    for glyph in order:
        if glyph not in stems:
            continue
        out.append("G " + glyph)
        for kind in ("H", "V"):
            out.extend("%s %d %d" % (kind, p, w) for p, w in stems[glyph][kind])
        for kind in ("V", "H"):
            for _, w in stems[glyph][kind]:
                if w == 0 or (kind == "H" and w in (-20, -21)):
                    continue
                counts[kind] += 1
                a = abs(w)
                if a in rows[kind]:
                    rows[kind][a][1] += 1
                elif len(rows[kind]) < 512:
                    rows[kind][a] = [len(rows[kind]), 1]
    snap_h = choose(rows["H"], counts["H"], 6)
    snap_v = choose(rows["V"], counts["V"], 6)
    out.append("SNAPH " + " ".join(map(str, snap_h)))
    out.append("SNAPV " + " ".join(map(str, snap_v)))
    out.append("STD %s %s" % (snap_h[0] if snap_h else "-", snap_v[0] if snap_v else "-"))
    out.append("TTH " + " ".join(map(str, snap_h)))
    out.append("TTV " + " ".join(map(str, snap_v)))
    dis = subprocess.run([disasm, t1], capture_output=True, text=True, check=True).stdout
    hw = re.search(r"/StdHW\s*\[\s*(\d+)", dis)
    vw = re.search(r"/StdVW\s*\[\s*(\d+)", dis)
    out.append("FONT %s %s" % (hw.group(1) if hw else "-", vw.group(1) if vw else "-"))
    print("\n".join(out))


if __name__ == "__main__":
    main()
