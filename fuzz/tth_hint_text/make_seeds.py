#!/usr/bin/python3
"""Writes the seeds of tth_hint_text_fuzzer: hint text as the interpreter
writes it, with other line ends, and damaged copies."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")

GOOD = """6 POINTS
10 0 17
10 700 1
90 700 1
90 0 1
0 -20 17
100 -20 17

1 BOTTOMZONES
0 15

1 TOPZONES
700 12

1 HSTEMS
70

1 VSTEMS
80

7 PROGRAM
AH 0 0
SLH 0 3 0 0
AB 0 0
AT 1 0
IV 2 0 1 -1
MDV 2 -1 9 12
DV 1 2 10 10
"""

SEEDS = {
    "good": GOOD,
    "crlf": GOOD.replace("\n", "\r\n"),
    "cr": GOOD.replace("\n", "\r"),
    "unknown_word": GOOD.replace("AH 0 0", "XYZ 0 0"),
    "no_class": GOOD.replace("AH 0 0", "PGH 0 0"),
    "huge_count": GOOD.replace("7 PROGRAM", "1000000000 PROGRAM"),
    "short_line": GOOD.replace("10 700 1", "10 700"),
    "nul": GOOD.replace("AH 0 0", "AH 0\0 0"),
    "other_points": GOOD.replace("6 POINTS\n10 0 17\n", "5 POINTS\n"),
    "absent_things": GOOD.replace("AT 1 0", "AT 1 7").replace("SLH 0 3 0 0", "SLH 0 99 5 0"),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(text.encode("latin-1"))
