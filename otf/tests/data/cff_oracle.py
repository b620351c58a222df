# fontTools' cffLib as the oracle of the 'CFF ' table tests.
#
# Every command writes its answer to the file named last (beside, then
# renamed when complete).
#
#   dump <font[#member]>  the fonts' Top,
#       Private and Font DICTs as operator codes and raw operands (missing
#       operators with the table library's defaults), INDEX counts and item
#       lengths, and per glyph its name, Font DICT, default and nominal
#       width.
#   programs <font> <count>   the font's first charstrings, desubroutinised and
#       without hints, as token lines: "g <name> <tokens>", an operator as
#       "o<code>" (escaped ones 3072 + b1), a number as an integer or
#       "f<16.16>" for a fraction; DICT values other than offsets as
#       "top"/"private" lines, strings as x<hex>.
#   compare <font> <written> <count>  fontTools reads the written font: for every
#       glyph whether its desubroutinised program equals the source's, the
#       names, and the DICT values.
import os
import sys

import fontTools.subset.cff  # noqa: F401 (adds desubroutinize and remove_hints)
from fontTools.cffLib import privateDictOperators, topDictOperators
from fontTools.misc.psCharStrings import T2CharString
from fontTools.misc.textTools import tostr
from fontTools.ttLib import TTFont

TOP_DEFAULTS = {
    0x0C01: [0], 0x0C02: [0], 0x0C03: [-100], 0x0C04: [50], 0x0C05: [0], 0x0C06: [2],
    0x0C07: [0.001, 0, 0, 0.001, 0, 0], 5: [0, 0, 0, 0], 0x0C08: [0], 15: [0], 16: [0],
    0x0C1F: [0], 0x0C20: [0], 0x0C21: [0], 0x0C22: [8720],
}
PRIVATE_DEFAULTS = {
    10: [1000], 11: [1000], 20: [1000], 21: [0], 0x0C09: [0.039625], 0x0C0A: [7], 0x0C0B: [1],
    0x0C0E: [0], 0x0C11: [0], 0x0C12: [0.06], 0x0C13: [0],
}
DELTA = {"BlueValues", "OtherBlues", "FamilyBlues", "FamilyOtherBlues", "StemSnapH", "StemSnapV"}


def code_of(op):
    return 0x0C00 + op[1] if isinstance(op, tuple) else op


def table_of(operators):
    return {name: (code_of(op), argtype) for op, name, argtype, _, _ in operators}


TOP = table_of(topDictOperators)
PRIVATE = table_of(privateDictOperators)


def num(v):
    return v if isinstance(v, str) else "%.10g" % v


# Offsets and sizes, which a written font lays out afresh.
OFFSETS = {15, 16, 17, 18, 19, 0x0C24, 0x0C25}


def sid(strings, text):
    """The SID, or (strings None) the text as x<hex> for fonts compared by text."""
    if strings is None:
        return "x" + tostr(text, encoding="latin1").encode("latin1").hex()
    return strings.getSID(text)


def operands(name, argtype, value, strings):
    if argtype == "SID":
        return [sid(strings, value)]
    if name == "ROS":
        return [sid(strings, value[0]), sid(strings, value[1]), value[2]]
    if name in DELTA:
        return [b - a for a, b in zip([0] + list(value[:-1]), value)]
    if isinstance(value, (list, tuple)):
        return list(value)
    return [value]


def dict_lines(prefix, raw, table, defaults, strings):
    entries = {code: list(v) for code, v in defaults.items()}
    for name, value in raw.items():
        code, argtype = table[name]
        entries[code] = operands(name, argtype, value, strings)
    return ["%s %d %s" % (prefix, code, " ".join(num(v) for v in entries[code])) for code in sorted(entries)]


def index_line(name, index):
    offsets = list(getattr(index, "offsets", [])) if index is not None else []
    lengths = [b - a for a, b in zip(offsets, offsets[1:])]
    return "index %s %d %s" % (name, len(lengths), " ".join(str(n) for n in lengths))


def open_font(argument):
    path, _, member = argument.partition("#")
    return TTFont(path, fontNumber=int(member) if member else -1, lazy=True)


def dump_one(argument):
    cff = open_font(argument)["CFF "].cff
    strings = cff.strings
    lines = ["names " + " ".join(cff.fontNames)]
    lines.append(index_line("gsubrs", cff.GlobalSubrs))
    lines.append("strings %d" % len(strings.strings))
    for name in cff.fontNames:
        td = cff[name]
        lines.append(dict_lines("top", td.rawDict, TOP, TOP_DEFAULTS, strings))
        cs = td.CharStrings
        lines.append(index_line("charstrings", cs.charStringsIndex))
        cid = "ROS" in td.rawDict
        privates = []
        if "Private" in td.rawDict:
            p = td.Private
            lines.append(dict_lines("private", p.rawDict, PRIVATE, PRIVATE_DEFAULTS, strings))
            lines.append(index_line("subrs", getattr(p, "Subrs", None)))
        if hasattr(td, "FDArray") and "FDArray" in td.rawDict:
            for i, fd in enumerate(td.FDArray):
                lines.append(dict_lines("fd%d" % i, fd.rawDict, TOP, {}, strings))
                p = fd.Private if "Private" in fd.rawDict else None
                privates.append(p)
                if p is not None:
                    lines.append(dict_lines("fdprivate%d" % i, p.rawDict, PRIVATE, PRIVATE_DEFAULTS, strings))
                    lines.append(index_line("fdsubrs%d" % i, getattr(p, "Subrs", None)))
        fdselect = td.FDSelect if "FDSelect" in td.rawDict else None
        top_private = td.Private.rawDict if "Private" in td.rawDict else {}
        for g, glyph in enumerate(td.charset):
            fd = fdselect[g] if fdselect is not None else -1
            raw = privates[fd].rawDict if fd >= 0 and privates[fd] is not None else top_private
            dw = raw.get("defaultWidthX", 1000)
            nw = raw.get("nominalWidthX", 0)
            if cid and g != 0:
                glyph = "cid%d" % int(glyph[3:])
            lines.append("glyph %d %s %d %s %s" % (g, glyph, fd, num(dw), num(nw)))
    return "\n".join(l if isinstance(l, str) else "\n".join(l) for l in lines) + "\n"


def save(target, text):
    with open(target + ".part", "w") as out:
        out.write(text)
    os.replace(target + ".part", target)


OPERATOR_CODES = {name: code_of(op) for op, name in T2CharString.operators.items()}


def flat_programs(font):
    table = font["CFF "]
    table.desubroutinize()
    table.remove_hints()
    td = table.cff.topDictIndex[0]
    out = []
    for name in td.charset:
        cs = td.CharStrings[name]
        cs.decompile()
        out.append((name, cs.program))
    return td, out


def token_text(t):
    if isinstance(t, str):
        return "o%d" % OPERATOR_CODES[t]
    if isinstance(t, float) and t != int(t):
        return "f%d" % round(t * 65536)
    return str(int(t))


def value_lines(td):
    lines = dict_lines("top", td.rawDict, TOP, {}, None)
    lines += dict_lines("private", td.Private.rawDict, PRIVATE, {}, None)
    return [l for l in lines if int(l.split()[1]) not in OFFSETS]


def programs(path, count):
    td, progs = flat_programs(TTFont(path))
    lines = value_lines(td)
    for name, program in progs[:count]:
        lines.append("g %s %s" % (name, " ".join(token_text(t) for t in program)))
    return "\n".join(lines) + "\n"


def compare(path, written, count):
    _, a = flat_programs(TTFont(path))
    written_font = TTFont(written)
    td, b = flat_programs(written_font)
    a = a[:count]
    lines = ["glyphs %d %d" % (len(a), len(b))]
    bad = [x[0] for x, y in zip(a, b) if x != y]
    lines.append("different %d %s" % (len(bad), " ".join(bad[:5])))
    return "\n".join(lines + value_lines(td)) + "\n"


if __name__ == "__main__":
    command, arguments, target = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if command == "dump":
        save(target, dump_one(arguments[0]))
    elif command == "programs":
        save(target, programs(arguments[0], int(arguments[1])))
    elif command == "compare":
        save(target, compare(arguments[0], arguments[1], int(arguments[2])))
