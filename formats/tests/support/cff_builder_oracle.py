# fontTools as the oracle of the CFF font builder tests.
#
#   compare <source font> <written font>  decompiles every charstring of
#       the written font's 'CFF ' and compares it with the source glyph of
#       the same name: the advance width (hmtx of the source), and the
#       points of the RecordingPen (on- and off-curve, a closing line back
#       to the start ignored) matched both ways within 1 unit.  Lines:
#       "glyphs <n>", "mismatches <count> <first names>", "maxoperands <m>",
#       "renamed <count> <names>" (names the source does not have),
#       "fullname <text>", "familyname <text>", "bbox <4 numbers>" and the
#       source's "sourcebbox".
# The answer goes to the file named last (beside, then renamed).
import os
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def points(cs):
    pen = RecordingPen()
    cs.draw(pen)
    out = []
    for op, args in pen.value:
        out.extend(args)
    return out


def near(a, b):
    bs = sorted(b)
    for p in a:
        if not any(abs(p[0] - q[0]) <= 1.0001 and abs(p[1] - q[1]) <= 1.0001 for q in bs):
            return False
    return True


def max_operands(cs):
    cs.decompile()
    most = count = 0
    for token in cs.program:
        if isinstance(token, (int, float)):
            count += 1
        else:
            most = max(most, count)
            count = 0
    return most


def compare(source, written):
    src = TTFont(source)
    src_top = src["CFF "].cff.topDictIndex[0]
    hmtx = src["hmtx"]
    ours = TTFont(written, lazy=True)["CFF "].cff
    top = ours.topDictIndex[0]
    names = top.charset
    bad = []
    renamed = []
    most = 0
    for name in names[1:]:
        cs = top.CharStrings[name]
        mine = points(cs)
        most = max(most, max_operands(cs))
        if name not in src_top.CharStrings:
            renamed.append(name)
            continue
        theirs = points(src_top.CharStrings[name])
        if cs.width != hmtx[name][0] or not near(mine, theirs) or not near(theirs, mine):
            bad.append(name)
    lines = [
        "glyphs %d" % len(names),
        "mismatches %d %s" % (len(bad), " ".join(bad[:5])),
        "renamed %d %s" % (len(renamed), " ".join(renamed[:5])),
        "maxoperands %d" % most,
        "fullname %s" % getattr(top, "FullName", ""),
        "familyname %s" % getattr(top, "FamilyName", ""),
        "bbox %s" % " ".join(str(int(v)) for v in top.FontBBox),
        "sourcebbox %s" % " ".join(str(int(v)) for v in src_top.FontBBox),
    ]
    return "\n".join(lines) + "\n"


def save(target, text):
    with open(target + ".part", "w") as f:
        f.write(text)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    command, arguments, target = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if command == "compare":
        save(target, compare(arguments[0], arguments[1]))
