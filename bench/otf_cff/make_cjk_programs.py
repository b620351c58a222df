# The charstrings of the first glyphs of member 0 of a CJK collection,
# desubroutinised and without hints, as token lines (the job of the 'CFF '
# writing benchmark), and the fontTools peer of both benchmark jobs.
#   make_cjk_programs.py programs <collection> <count> <output>
#   make_cjk_programs.py read <collection> <runs>      seconds per read
#   make_cjk_programs.py write <programs> <runs>       seconds per write
# The programs file is written beside as <output>.part and renamed.
import io
import os
import sys
import time

from fontTools import cffLib, subset
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.ttLib import TTFont

CODES = {name: (0x0C00 + op[1] if isinstance(op, tuple) else op) for op, name in T2CharString.operators.items()}
NAMES = {code: name for name, code in CODES.items()}


def token(t):
    if isinstance(t, str):
        return "o%d" % CODES[t]
    if isinstance(t, float) and t != int(t):
        return "f%d" % round(t * 65536)
    return str(int(t))


def programs(collection, count, target):
    font = TTFont(collection, fontNumber=0)
    order = font.getGlyphOrder()[:count]
    options = subset.Options()
    options.desubroutinize = True
    options.hinting = False
    options.notdef_outline = True
    options.glyph_names = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=order)
    subsetter.subset(font)
    td = font["CFF "].cff.topDictIndex[0]
    with open(target + ".part", "w") as out:
        for name in td.charset[:count]:
            cs = td.CharStrings[name]
            cs.decompile()
            out.write("g %s %s\n" % (name, " ".join(token(t) for t in cs.program)))
    os.replace(target + ".part", target)


def read(collection, runs):
    data = TTFont(collection, fontNumber=0, lazy=True).reader["CFF "]

    def job():
        cff = cffLib.CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
        td = cff[cff.fontNames[0]]
        td.CharStrings.charStringsIndex.offsets
        td.charset
        td.FDSelect
        for fd in td.FDArray:
            fd.Private
    job()
    start = time.perf_counter()
    for _ in range(runs):
        job()
    print((time.perf_counter() - start) / runs)


def parse(path):
    glyphs = []
    for line in open(path):
        words = line.split()
        program = []
        for w in words[2:]:
            if w[0] == "o":
                program.append(NAMES[int(w[1:])])
            elif w[0] == "f":
                program.append(int(w[1:]) / 65536)
            else:
                program.append(int(w))
        glyphs.append((words[1], program))
    return glyphs


def write(path, runs):
    glyphs = parse(path)

    def job():
        fb = FontBuilder(1000, isTTF=False)
        fb.setupGlyphOrder([name for name, _ in glyphs])
        strings = {name: T2CharString(program=list(program)) for name, program in glyphs}
        fb.setupCFF("KipBench", {"FullName": "Kip Bench"}, strings, {})
        fb.font["CFF "].compile(fb.font)
    job()
    start = time.perf_counter()
    for _ in range(runs):
        job()
    print((time.perf_counter() - start) / runs)


if __name__ == "__main__":
    if sys.argv[1] == "programs":
        programs(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "read":
        read(sys.argv[2], int(sys.argv[3]))
    else:
        write(sys.argv[2], int(sys.argv[3]))
