#!/usr/bin/env python3
"""Cases of scripts/check_map.py's layer check on a small tree of three
libraries and the program: an include that reaches up a layer fails, naming
the file, its line and both folders; includes down the layers pass."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# (what, file, its text, the report's words or None for a pass)
CASES = [
    ("a library including one below it", "upper/src/use.cpp",
     '#include "kip/lower/base.h"\n', None),
    ("the program including every library", "program/main.cpp",
     '#include "kip/upper/top.h"\n#include "kip/lower/base.h"\n', None),
    ("a source reaching up a layer", "lower/src/reach.cpp",
     '// a note\n#include "kip/upper/top.h"\n',
     "lower/src/reach.cpp:2 includes kip/upper/top.h of upper, a layer above lower"),
    ("a test reaching up, with angle brackets", "lower/tests/reach_test.cpp",
     '#include <kip/upper/top.h>\n', "of upper, a layer above lower"),
    ("a core library reaching into a GUI one", "middle/include/kip/middle/m.h",
     '  #  include "kip/gui/window.h"\n', "of gui, a layer above middle"),
    ("a library's header that only shares a name", "lower/src/named.cpp",
     '#include "kip/upper/absent.h"\n', None),
]


def make_tree(root):
    (root / "CMakeLists.txt").write_text(
        "set(KIP_CORE_DIRS\n  lower middle upper)\nset(KIP_GUI_DIRS gui)\nset(KIP_PROGRAM_DIRS program)\n")
    rows = []
    for folder, header in (("lower", "base.h"), ("middle", "m.h"), ("upper", "top.h"),
                           ("gui", "window.h"), ("program", None)):
        d = root / folder
        d.mkdir()
        (d / "CMakeLists.txt").write_text("")
        (d / "README.md").write_text("# %s\n" % folder)
        if header:
            inc = d / "include" / "kip" / folder
            inc.mkdir(parents=True)
            (inc / header).write_text("#pragma once\n")
        rows.append("| [%s](../%s/README.md) | kip_%s | x | y |" % (folder, folder, folder))
    (root / "docs").mkdir()
    (root / "docs" / "architecture.md").write_text(
        "| Folder | Library | What | Links |\n|---|---|---|---|\n" + "\n".join(rows) + "\n")


failures = 0
for what, name, text, expected in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        make_tree(root)
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        run = subprocess.run([sys.executable, str(HERE / "check_map.py"), str(root)],
                             capture_output=True, text=True)
        if expected is None:
            ok = run.returncode == 0
        else:
            ok = run.returncode == 1 and expected in run.stdout
        if not ok:
            failures += 1
            print("FAIL: %s (exit %d)\n%s%s" % (what, run.returncode, run.stdout, run.stderr))
        else:
            print("ok: %s" % what)
sys.exit(1 if failures else 0)
