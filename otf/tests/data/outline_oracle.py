# fontTools as the oracle of the path builder tests.
#
#   outlines <font[#member]> <step>  for glyphs 0, step, 2*step ...: a line
#       "g <index> <hmtx advance>", the contours as RecordingPen records
#       ("m x y", "l x y", "c x1 y1 x2 y2 x y"; a contour ending away from
#       its start gets "l" back to it, a lone moveto is no contour), then
#       the stems of the desubroutinised program as "h low high" and
#       "v low high" in program order (hintmask's and cntrmask's operands
#       are vertical stems; an odd first operand is the width).
# The answer goes to the file named last (beside, then renamed).
import os
import sys

import fontTools.subset.cff  # noqa: F401 (adds desubroutinize)
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def num(v):
    return "%.3f" % v


def open_font(spec):
    path, _, member = spec.partition("#")
    return TTFont(path, fontNumber=int(member) if member else -1, lazy=True)


def stems(program):
    out = []
    stack = []
    seen = 0
    for token in program:
        if isinstance(token, str):
            if token in ("hstem", "hstemhm", "vstem", "vstemhm") or (token in ("hintmask", "cntrmask") and stack):
                args = stack[len(stack) % 2:]
                kind = "h" if token.startswith("h") and token not in ("hintmask",) else "v"
                if token in ("hintmask", "cntrmask"):
                    kind = "v"
                edge = 0
                for i in range(0, len(args) - 1, 2):
                    low = edge + args[i]
                    edge = low + args[i + 1]
                    out.append("%s %s %s" % (kind, num(low), num(edge)))
            stack = []
        elif isinstance(token, (int, float)):
            stack.append(token)
        else:
            stack = []  # mask bytes
    return out


def outlines(spec, step):
    font = open_font(spec)
    cff = font["CFF "].cff
    cff.desubroutinize()
    top = cff.topDictIndex[0]
    order = font.getGlyphOrder()
    hmtx = font["hmtx"]
    lines = []
    for index in range(0, len(order), step):
        name = order[index]
        cs = top.CharStrings[name]
        pen = RecordingPen()
        cs.draw(pen)
        lines.append("g %d %d" % (index, hmtx[name][0]))
        start = current = None
        segments = []
        for op, args in pen.value + [("moveTo", [(0, 0)])]:
            if op in ("moveTo", "closePath", "endPath"):
                if start is not None and segments:
                    if current != start:
                        segments.append("l %s %s" % (num(start[0]), num(start[1])))
                    lines.append("m %s %s" % (num(start[0]), num(start[1])))
                    lines.extend(segments)
                segments = []
                start = current = args[0] if op == "moveTo" else None
            elif op == "lineTo":
                current = args[0]
                segments.append("l %s %s" % (num(current[0]), num(current[1])))
            elif op == "curveTo":
                current = args[2]
                segments.append("c " + " ".join(num(v) for p in args for v in p))
            else:
                lines.append("? " + op)
        cs.decompile()
        lines.extend(stems(cs.program))
    return "\n".join(lines) + "\n"


def save(target, text):
    with open(target + ".part", "w") as f:
        f.write(text)
    os.replace(target + ".part", target)


if __name__ == "__main__":
    command, arguments, target = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if command == "outlines":
        save(target, outlines(arguments[0], int(arguments[1])))
