#!/usr/bin/python3
"""Seeds of truetype_table_bytes_fuzzer: the cmap, name, kern, OS/2 and post tables of
the test fonts (a kind byte, then the table's bytes as stored), and the
32-bit kern layout of the engine's test data."""
import os
import subprocess

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = {"cmap": 0, "name": 1, "kern": 2, "OS/2": 3, "post": 4}


def font_path(name):
    return subprocess.run(["fc-match", "-f", "%{file}", name], capture_output=True, text=True).stdout


def write(name, kind, data):
    with open(os.path.join(HERE, "seeds", name), "wb") as f:
        f.write(bytes([kind]) + data)


for file, short in (("DejaVuSans.ttf", "dejavu"), ("LiberationSans-Regular.ttf", "liberation"),
                    ("NimbusSans-Regular.otf", "nimbus")):
    reader = TTFont(font_path(file.split(".")[0].replace("-", ":style=")), lazy=True).reader
    for tag, kind in KINDS.items():
        if tag in reader:
            write("%s_%s" % (short, tag.replace("/", "")), kind, reader[tag])
with open(os.path.join(HERE, "..", "..", "engine", "truetype", "tests", "data", "kern_apple.bin"), "rb") as f:
    write("apple_kern", 2, f.read())
