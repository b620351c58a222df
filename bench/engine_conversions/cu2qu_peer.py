#!/usr/bin/python3
"""The peer figure of the conversion benchmark: fontTools' cu2qu (Cu2QuPen,
max_err 1.0) over every glyph of a CFF font, the outlines recorded once
beforehand so that only the conversion is timed (processor time).

Prints: <glyphs> <TrueType points> <seconds per pass>

Run: python3 cu2qu_peer.py /path/NimbusSans-Regular.otf [passes]
"""
import sys
import time

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def main():
    font = TTFont(sys.argv[1])
    passes = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    glyphs = font.getGlyphSet()
    recorded = []
    for name in font.getGlyphOrder():
        pen = RecordingPen()
        glyphs[name].draw(pen)
        recorded.append(pen)
    points = 0
    start = time.process_time()
    for _ in range(passes):
        points = 0
        for rec in recorded:
            out = RecordingPen()
            rec.replay(Cu2QuPen(out, 1.0, reverse_direction=False))
            for op, args in out.value:
                points += len(args)
    seconds = (time.process_time() - start) / passes
    print(len(recorded), points, seconds)


main()
