#!/usr/bin/python3
"""Expected CFF data of OpenType fonts, from fontTools (the test oracle).

Usage: cff_oracle.py FONT[:member] MODE OUT
MODE "full" (default): every glyph with its segments, stems and replacement
program; "cid": names, FD indices and widths of every glyph and the
segments of 2,000 glyphs spread evenly over the font (a sample).

Lines:
  T <key> <value>            Top DICT values (texts, numbers, lists joined by ' ')
  P <key> <values>           Private values of master 0 after the reader's
                             normalisation (zones sorted and merged, stem
                             snaps deduplicated with the standard stem first)
  N <glyph count>
  G <index> <name> <advance> [<fd>]   advance: the charstring's, which
                             equals hmtx's except where the font itself
                             disagrees; then a line W <index> <hmtx advance>
  S <index> <segments>       RecordingPen: M x y, L x y, C ... joined by ';'
                             (each value rounded half down once)
  K <index> <base code> <accent code> <adx> <ady>
  H/V <index> <pos> <width> ...   stems in declaration order
  R <index> <kind>:<index> ...    the replacement program
"""
import math
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont
from fontTools.encodings.StandardEncoding import StandardEncoding
import fontTools.subset  # noqa: F401  (adds CFFFontSet.desubroutinize)
from fontTools.misc.psCharStrings import T2CharString, T2WidthExtractor


def charstring_width(cs):
    """The advance the charstring gives (its Private DICT's widths)."""
    p = cs.private
    x = T2WidthExtractor(getattr(p, "Subrs", []), cs.globalSubrs,
                         getattr(p, "nominalWidthX", 0), getattr(p, "defaultWidthX", 0))
    x.execute(cs)
    return rh(x.width)


def rh(x):
    return int(math.ceil(x - 0.5))


def segments(value):
    out = []
    pending = None
    comps = []
    for op, pts in value:
        if op == "moveTo":
            pending = pts[0]
        elif op in ("lineTo", "curveTo"):
            if pending is not None:
                out.append("M %d %d" % (rh(pending[0]), rh(pending[1])))
                pending = None
            if op == "lineTo":
                out.append("L %d %d" % (rh(pts[0][0]), rh(pts[0][1])))
            else:
                out.append("C " + " ".join("%d %d" % (rh(p[0]), rh(p[1])) for p in pts))
        elif op == "addComponent":
            comps.append((pts[0], pts[1][4], pts[1][5]))
    return ";".join(out), comps


def nodes_before(program, i, cs):
    head = program[:i]
    while head and isinstance(head[-1], (int, float)):
        head = head[:-1]
    t = T2CharString(program=head + ["endchar"], private=cs.private, globalSubrs=cs.globalSubrs)
    pen = RecordingPen()
    t.draw(pen)
    return sum(1 for op, _ in pen.value if op in ("moveTo", "lineTo", "curveTo"))


def stems(cs):
    h, v, prog = [], [], []
    stack = []
    program = cs.program
    i = 0
    while i < len(program):
        tok = program[i]
        if not isinstance(tok, str):
            stack.append(tok)
            i += 1
            continue
        if tok in ("hstem", "hstemhm", "vstem", "vstemhm", "hintmask", "cntrmask"):
            args = stack[len(stack) % 2:]
            lst = h if tok in ("hstem", "hstemhm") else v
            pos = 0
            for k in range(0, len(args) - 1, 2):
                pos += args[k]
                lst.append((rh(pos), rh(args[k + 1])))
                pos += args[k + 1]
            stack = []
            if tok == "hintmask":
                mask = program[i + 1]
                prog.append("255:%d" % nodes_before(program, i, cs))
                for b in range(len(h) + len(v)):
                    if mask[b // 8] & (0x80 >> (b % 8)):
                        prog.append("1:%d" % b if b < len(h) else "2:%d" % (b - len(h)))
            if tok in ("hintmask", "cntrmask"):
                i += 1
        elif tok in ("callsubr", "callgsubr"):
            raise SystemExit("subroutines left after desubroutinize")
        else:
            stack = []
        i += 1
    return h, v, prog


def normalised_private(p, top):
    def get(name, default=None):
        return getattr(p, name, default) if hasattr(p, "rawDict") and name in p.rawDict else default

    out = {}
    for key, cap in (("BlueValues", 14), ("OtherBlues", 10), ("FamilyBlues", 14), ("FamilyOtherBlues", 10)):
        vals = sorted(rh(x) for x in (get(key) or [])[:cap])
        if key in ("BlueValues", "OtherBlues") and len(vals) > 2:
            pairs = [(vals[k], vals[k + 1]) for k in range(0, len(vals) - 1, 2)]
            kept = [pairs[0]]
            for pr in pairs[1:]:
                if pr == kept[-1]:
                    continue
                if pr[0] == kept[-1][1]:
                    kept[-1] = (kept[-1][0], pr[1])
                else:
                    kept.append(pr)
            vals = [x for pr in kept for x in pr]
        out[key] = vals
    for key, std in (("StemSnapH", "StdHW"), ("StemSnapV", "StdVW")):
        vals = sorted(rh(x) for x in (get(key) or [])[:12])
        dedup = []
        for x in vals:
            if not dedup or dedup[-1] != x:
                dedup.append(x)
        s = get(std)
        if isinstance(s, list):
            s = s[0]
        if s is not None:
            s = rh(s)
            if s in dedup:
                dedup.remove(s)
            dedup = [s] + dedup[:11]
        out[key] = dedup
    for key in ("BlueScale",):
        v = get(key)
        if v:
            out[key] = ["%.7f" % v]
    for key in ("BlueShift", "BlueFuzz", "StdHW", "StdVW", "ForceBold", "defaultWidthX", "nominalWidthX"):
        v = get(key)
        if v is not None:
            if isinstance(v, list):
                v = v[0]
            out[key] = [str(rh(v))]
    return out


def main():
    spec = sys.argv[1]
    mode = sys.argv[2]
    out_path = sys.argv[3]
    member = 0
    if ":" in spec:
        spec, member = spec.rsplit(":", 1)
        member = int(member)
    font = TTFont(spec, fontNumber=member, lazy=True)
    cff = font["CFF "].cff
    if mode == "full":
        cff.desubroutinize()
    top = cff[cff.fontNames[0]]
    lines = []
    lines.append("T fontName %s" % cff.fontNames[0])
    for key in ("version", "Notice", "Copyright", "FullName", "FamilyName", "Weight"):
        if key in top.rawDict:
            lines.append("T %s %s" % (key, getattr(top, key)))
    for key in ("isFixedPitch", "UnderlinePosition", "UnderlineThickness", "UniqueID"):
        if key in top.rawDict:
            lines.append("T %s %d" % (key, rh(getattr(top, key))))
    lines.append("T ItalicAngle %.4f" % top.ItalicAngle)
    lines.append("T FontMatrix %s" % " ".join("%.7f" % x for x in top.FontMatrix))
    lines.append("T FontBBox %s" % " ".join("%d" % rh(x) for x in top.FontBBox))
    if "XUID" in top.rawDict:
        lines.append("T XUID %s" % " ".join(str(x) for x in top.XUID[:20]))
    cid = hasattr(top, "ROS")
    if not cid:
        for key, vals in sorted(normalised_private(top.Private, top).items()):
            lines.append("P %s %s" % (key, " ".join(str(v) for v in vals)))
    order = font.getGlyphOrder()
    hmtx = font["hmtx"].metrics
    cs_index = top.CharStrings
    lines.append("N %d" % len(order))
    fdselect = top.FDSelect if cid else None
    sample = {i * len(order) // 2000 for i in range(min(2000, len(order)))}
    for g, name in enumerate(order):
        cs = cs_index.charStrings[name] if hasattr(cs_index, "charStrings") else None
        cs = cs_index[name]
        if cid:
            label = ".notdef" if g == 0 else "cid%d" % int(name[3:]) if name.startswith("cid") else name
            width = charstring_width(cs)
            lines.append("G %d %s %d %d" % (g, label, width, fdselect[g]))
            if width != hmtx[name][0]:
                lines.append("W %d %d" % (g, hmtx[name][0]))
            if g not in sample:
                continue
        else:
            width = charstring_width(cs)
            lines.append("G %d %s %d" % (g, name, width))
            if width != hmtx[name][0]:
                lines.append("W %d %d" % (g, hmtx[name][0]))
        pen = RecordingPen()
        cs.draw(pen)
        seg, comps = segments(pen.value)
        lines.append("S %d %s" % (g, seg))
        if comps:
            codes = {n: c for c, n in enumerate(StandardEncoding) if n != ".notdef"}
            lines.append("K %d %d %d %d %d" % (g, codes[comps[0][0]], codes[comps[1][0]], rh(comps[1][1]), rh(comps[1][2])))
        if mode == "full":
            h, v, prog = stems(cs)
            if h:
                lines.append("H %d %s" % (g, " ".join("%d %d" % r for r in h)))
            if v:
                lines.append("V %d %s" % (g, " ".join("%d %d" % r for r in v)))
            if prog:
                lines.append("R %d %s" % (g, " ".join(prog)))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
