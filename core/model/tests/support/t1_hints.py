"""Writes the stem hints of a Type 1 font as t1disasm (t1utils) shows them,
for the hint and instruction tests: the Private dict's alignment values and
standard stems, then every glyph's horizontal and vertical stems (all hint
sets of the glyph, each stem once, in the order they first appear), in font
units with the side bearing applied.

Lines: "blue V..." (BlueValues), "other V..." (OtherBlues), "stdhw V",
"stdvw V", then per glyph "g NAME" followed by "h E1 E2" and "v E1 E2".

Arguments: T1DISASM FONT OUTPUT.
"""
import re
import subprocess
import sys


def numbers(text):
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", text)]


def main():
    tool, font, target = sys.argv[1:4]
    text = subprocess.run([tool, font], check=True, capture_output=True, text=True).stdout
    out = []
    for key, name in (("BlueValues", "blue"), ("OtherBlues", "other"), ("StdHW", "stdhw"), ("StdVW", "stdvw")):
        m = re.search(r"/%s\s*\[([^\]]*)\]" % key, text)
        if m:
            out.append(" ".join([name] + ["%g" % v for v in numbers(m.group(1))]))
    start = text.find("/CharStrings")
    glyph = None
    stems = []
    sbx = sby = 0.0
    for line in text[start:].splitlines():
        line = line.strip()
        m = re.match(r"^/(\S+)\s*\{$", line)
        if m:
            glyph, stems, sbx, sby = m.group(1), [], 0.0, 0.0
            continue
        if glyph is None:
            continue
        if line.startswith("}"):
            if stems:
                out.append("g " + glyph)
                out.extend("%s %g %g" % s for s in stems)
            glyph = None
            continue
        words = line.split()
        if not words:
            continue
        op, args = words[-1], numbers(" ".join(words[:-1]))
        if op == "hsbw" and len(args) == 2:
            sbx = args[0]
        elif op == "sbw" and len(args) == 4:
            sbx, sby = args[0], args[1]
        elif op in ("hstem", "vstem", "hstem3", "vstem3") and len(args) in (2, 6):
            kind = op[0]
            base = sby if kind == "h" else sbx
            for k in range(0, len(args), 2):
                stem = (kind, base + args[k], base + args[k] + args[k + 1])
                if stem not in stems:
                    stems.append(stem)
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
