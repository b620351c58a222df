"""The stem-snap rule on the Type 1 stems of a font, computed apart from the
engine: reads the stems that engine/glyph/tests/data/t1_hints_oracle.py
prints (lines "H pos width" and "V pos width" per glyph) and prints the
horizontal and vertical results as "H w..." and "V w...".

Rule: ghost widths (-20, -21) and 0 are not counted horizontally, 0 not
vertically; widths are taken without their sign; a direction with 16 stems or
fewer gives nothing; otherwise the widths sorted by count (largest first,
ties in order of first appearance), the tolerance is the most frequent width
// 15 (at least 1), at most max(1, min(wanted, entries // 5)) entries are
taken and kept when farther than the tolerance from every kept one; more
than two kept: all but the first sorted ascending.

Run: stem_snaps_oracle.py <t1_hints_oracle.py> <t1disasm> <font.t1> <wantedH> <wantedV>"""
import subprocess
import sys


def pick(counts, order, total, wanted):
    if total <= 16 or not order:
        return []
    ranked = sorted(order, key=lambda w: -counts[w])
    tol = max(ranked[0] // 15, 1)
    take = max(1, min(wanted, len(ranked) // 5))
    kept = []
    for w in ranked[:take]:
        if not kept or min(abs(k - w) for k in kept) > tol:
            kept.append(w)
    if len(kept) > 2:
        kept = kept[:1] + sorted(kept[1:])
    return kept


def main():
    script, disasm, font, wanted_h, wanted_v = sys.argv[1:6]
    text = subprocess.run([sys.executable, script, disasm, font], check=True, capture_output=True,
                          text=True).stdout
    data = {"H": ({}, [], [0]), "V": ({}, [], [0])}
    for line in text.splitlines():
        f = line.split()
        if len(f) != 3 or f[0] not in ("H", "V"):
            continue
        w = int(f[2])
        if w == 0 or (f[0] == "H" and w in (-20, -21)):
            continue
        counts, order, total = data[f[0]]
        total[0] += 1
        w = abs(w)
        if w not in counts:
            if len(order) >= 1024:
                continue
            counts[w] = 0
            order.append(w)
        counts[w] += 1
    for tag, wanted in (("H", int(wanted_h)), ("V", int(wanted_v))):
        counts, order, total = data[tag]
        print(tag, *pick(counts, order, total[0], wanted))


main()
