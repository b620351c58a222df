#!/usr/bin/python3
"""Expected glyph data of Type 1 fonts, from fontTools (the test oracle).

Usage: t1_oracle.py FONT...  (PFB or PFA files)

For every font, one block:
  F <file name>
  E <code> <name>          for each custom-encoded code (nothing for a
                           predefined encoding)
  G <name> <wx> <wy>       per glyph in charstring order, then
  P <segments>             RecordingPen over fontTools' charstrings: M x y,
                           L x y, C x1 y1 x2 y2 x3 y3 joined by ';' (a moveto
                           replaced by the next is dropped; a curve whose
                           controls sit on its ends is a line, as the reader
                           stores it)
  K <base> <dx> <dy> <accent> <dx> <dy>   seac as two components
  H/V <pos> <width> ...    stem hints as the charstring gives them (side
                           bearing added), each stem once
  R <kind>:<index> ...     the hint-replacement program (only when the
                           charstring replaces hints), group starts 255:<node>
"""
import sys

from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.pens.recordingPen import RecordingPen
from fontTools.t1Lib import T1Font


def segments(value):
    out = []
    pending = None
    cur = None
    for op, pts in value:
        if op == "moveTo":
            pending = pts[0]
            cur = pts[0]
        elif op in ("lineTo", "curveTo"):
            if pending is not None:
                out.append("M %d %d" % pending)
                pending = None
            if op == "lineTo" or (pts[0] == cur and pts[1] == pts[2]):
                out.append("L %d %d" % pts[-1])
            else:
                out.append("C %d %d %d %d %d %d" % (pts[0] + pts[1] + pts[2]))
            cur = pts[-1]
    return ";".join(out)


class Hints:
    """Stems and the replacement program of one charstring (the node count
    follows the path operators, flex giving two curves)."""

    def __init__(self, subrs):
        self.subrs = subrs
        self.h, self.v, self.prog = [], [], []
        self.repl = 0
        self.nodes = 0
        self.sbx = self.sby = 0
        self.inflex = False
        self.stack = []

    def stem(self, kind, pos, width):
        lst = self.h if kind == 1 else self.v
        row = (pos, width)
        idx = None
        for i, r in enumerate(lst):
            if r == row or (r[0] + r[1], -r[1]) == row:
                idx = i
                break
        if idx is None:
            idx = len(lst)
            lst.append(row)
        self.prog.append("%d:%d" % (kind, idx))

    def run(self, program):
        st = self.stack
        for tok in program:
            if not isinstance(tok, str):
                st.append(tok)
                continue
            if tok == "hsbw":
                self.sbx = st[-2]
                del st[-2:]
            elif tok == "sbw":
                self.sbx, self.sby = st[-4], st[-3]
                del st[-4:]
            elif tok in ("hstem", "vstem"):
                k = 1 if tok == "hstem" else 2
                self.stem(k, st[-2] + (self.sby if k == 1 else self.sbx), st[-1])
                del st[-2:]
            elif tok in ("hstem3", "vstem3"):
                k = 1 if tok == "hstem3" else 2
                vals = st[-6:]
                del st[-6:]
                for i in range(3):
                    self.stem(k, vals[2 * i] + (self.sby if k == 1 else self.sbx), vals[2 * i + 1])
            elif tok in ("rmoveto", "hmoveto", "vmoveto"):
                del st[-(2 if tok == "rmoveto" else 1):]
                if not self.inflex:
                    self.nodes += 1
            elif tok in ("rlineto", "hlineto", "vlineto", "rrcurveto", "vhcurveto", "hvcurveto"):
                n = {"rlineto": 2, "hlineto": 1, "vlineto": 1, "rrcurveto": 6}.get(tok, 4)
                del st[-n:]
                self.nodes += 1
            elif tok == "callsubr":
                n = st.pop()
                self.run(self.subrs[n].program)
            elif tok == "return":
                return
            elif tok == "callothersubr":
                other = st.pop()
                if other == 0:
                    del st[-2:]
                elif other == 1:
                    self.inflex, self.flexcount = True, 0
                    n = st.pop()
                    del st[len(st) - n:]
                elif other == 2:
                    self.flexcount += 1
                    if self.flexcount >= 7:
                        self.inflex = False
                        self.nodes += 2
                    n = st.pop()
                    del st[len(st) - n:]
                elif other == 3:
                    self.repl += 1
                    self.prog.append("255:%d" % self.nodes)
                    del st[-1:]
                else:
                    n = st.pop()
                    del st[len(st) - n:]
            elif tok == "setcurrentpoint":
                del st[-2:]
            elif tok in ("endchar", "seac"):
                return "end"
            elif tok == "div":
                b = st.pop()
                a = st.pop()
                st.append((a + b // 2) // b if b > 0 else -((-a - b // 2) // b))
            # closepath, dotsection, pop: nothing


def dump(path):
    font = T1Font(path)
    font.parse()
    print("F %s" % path.rsplit("/", 1)[-1])
    enc = font.font.get("Encoding")
    if isinstance(enc, list) and list(enc) != list(StandardEncoding):
        for code, name in enumerate(enc):
            if name != ".notdef":
                print("E %d %s" % (code, name))
    gs = font.getGlyphSet()
    subrs = font.font["Private"].get("Subrs", [])
    for name in font.font["CharStrings"].keys():
        cs = font.font["CharStrings"][name]
        cs.decompile()
        pen = RecordingPen()
        gs[name].draw(pen)
        comps = [(g, t[4], t[5]) for op, (g, t) in pen.value if op == "addComponent"] if any(
            op == "addComponent" for op, _ in pen.value) else []
        # The advance comes from hsbw/sbw.
        prog = cs.program
        wx = wy = 0
        h = Hints(subrs)
        h.run(prog)
        for i, tok in enumerate(prog):
            if tok == "hsbw":
                wx = prog[i - 1]
                break
            if tok == "sbw":
                wx, wy = prog[i - 2], prog[i - 1]
                break
        print("G %s %d %d" % (name, wx, wy))
        print("P " + segments(pen.value))
        if comps:
            print("K " + " ".join("%s %d %d" % c for c in comps))
        print("H " + " ".join("%d %d" % r for r in h.h))
        print("V " + " ".join("%d %d" % r for r in h.v))
        if h.repl:
            print("R " + " ".join(h.prog))


if __name__ == "__main__":
    for p in sys.argv[1:]:
        dump(p)
