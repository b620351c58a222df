#!/usr/bin/python3
"""Makes the seeds of the t1_reader, t1_charstring and pfm_reader fuzz
targets from fonts-urw-base35 (t1utils, fontTools and FontForge).

t1_reader: NimbusSans-Regular and StandardSymbolsPS cut to their first
glyphs (all subroutines kept) as PFB, PFA and LWFN-form (.t1) data.
t1_charstring: decrypted charstrings of NimbusSans-Regular (with hint
replacement and flex), each followed by subroutines 0 to 4, split by
0xFF 0xFF 0xFF 0xFF.
pfm_reader: FontForge's PFM of NimbusSans-Bold and a type-0x80 file.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.dirname(HERE)
PFB = "/usr/share/fonts/X11/Type1/%s.pfb"
AFM = "/usr/share/fonts/type1/urw-base35/%s.afm"


def cut(name, keep):
    lines = subprocess.run(["t1disasm", PFB % name], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    start = next(i for i, l in enumerate(lines) if "/CharStrings" in l)
    blocks, current, end = [], None, start + 1
    for i in range(start + 1, len(lines)):
        line = lines[i]
        if current is None and re.match(r"^/\S+ \{$", line):
            current = [line]
        elif current is not None:
            current.append(line)
            if line.strip() == "}ND":
                blocks.append(current)
                current = None
        elif line.strip() == "end":
            end = i
            break
    kept = blocks[:keep] + [b for b in blocks[keep:] if b[0].startswith("/.notdef ")]
    header = lines[:start] + [re.sub(r"/CharStrings \d+", "/CharStrings %d" % len(kept), lines[start])]
    return "\n".join(header + [l for b in kept for l in b] + lines[end:])


def assemble(text, out, pfa):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
    subprocess.run(["t1asm", "-a" if pfa else "-b", f.name, out], check=True)
    os.unlink(f.name)


def main():
    seeds = os.path.join(FUZZ, "t1_reader", "seeds")
    for name, keep in (("NimbusSans-Regular", 12), ("StandardSymbolsPS", 8)):
        text = cut(name, keep)
        assemble(text, os.path.join(seeds, name + ".pfb"), False)
        assemble(text, os.path.join(seeds, name + ".pfa"), True)
        # LWFN form: plain text with binary eexec data, as the .t1 files.
        pfb = open(os.path.join(seeds, name + ".pfb"), "rb").read()
        out, i = b"", 0
        while i + 6 <= len(pfb) and pfb[i] == 0x80 and pfb[i + 1] in (1, 2):
            n = int.from_bytes(pfb[i + 2:i + 6], "little")
            out += pfb[i + 6:i + 6 + n]
            i += 6 + n
        open(os.path.join(seeds, name + ".t1"), "wb").write(out)

    from fontTools.t1Lib import T1Font
    font = T1Font(PFB % "NimbusSans-Regular")
    font.parse()
    subrs = font.font["Private"]["Subrs"]
    cs = font.font["CharStrings"]
    tail = b"".join(b"\xff\xff\xff\xff" + subrs[i].bytecode for i in range(5))
    for glyph in ("A", "Aacute", "g", "S", "ampersand"):
        c = cs[glyph]
        c.compile()
        open(os.path.join(FUZZ, "t1_charstring", "seeds", glyph), "wb").write(c.bytecode + tail)

    pfm_seeds = os.path.join(FUZZ, "pfm_reader", "seeds")
    tests = os.path.join(FUZZ, "..", "engine", "postscript", "tests", "data")
    subprocess.run([sys.executable, os.path.join(tests, "make_pfm.py"), PFB % "NimbusSans-Bold",
                    AFM % "NimbusSans-Bold", os.path.join(pfm_seeds, "NimbusSans-Bold.pfm")],
                   check=True, capture_output=True)
    subprocess.run([sys.executable, os.path.join(tests, "make_pfm80.py"), os.path.join(pfm_seeds, "old.pfm")],
                   check=True)


if __name__ == "__main__":
    main()
