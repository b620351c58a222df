#!/usr/bin/env python3
"""Checks that docs/architecture.md is true to the library folders.

Fails when
- a library folder of KIP_CORE_DIRS or KIP_GUI_DIRS that has a CMakeLists.txt
  has no README.md, has no row in the map's library table, or is marked
  planned there or anywhere else in the map ("<folder> (planned)", or a
  "### <folder>" paragraph that starts "Planned.");
- a row of the library table names a folder that does not exist, or links a
  README.md that does not exist;
- a folder marked planned has no row in the table.
Prints one line per problem and exits 1 when there is any.
"""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
cmake = (root / "CMakeLists.txt").read_text(encoding="utf-8")
doc_path = root / "docs" / "architecture.md"
doc = doc_path.read_text(encoding="utf-8")


def listed(var):
    m = re.search(r"set\(%s\s+([^)]*)\)" % var, cmake)
    if not m:
        sys.exit("CMakeLists.txt has no %s" % var)
    return m.group(1).split()


libraries = listed("KIP_CORE_DIRS") + listed("KIP_GUI_DIRS")
built = {d for d in libraries if (root / d / "CMakeLists.txt").is_file()}
problems = []

# The library table: rows "| [dir](../dir/README.md) | lib | ..." or "| dir | (planned) | ...".
rows = {}
for line in doc.splitlines():
    m = re.match(r"\|\s*(?:\[([\w/]+)\]\(([^)]+)\)|([\w/]+))\s*\|\s*([^|]*?)\s*\|", line)
    if not m or m.group(4) in ("Library", "---"):
        continue
    folder = m.group(1) or m.group(3)
    rows[folder] = (m.group(2), m.group(4))

for folder, (link, library) in rows.items():
    planned = library == "(planned)"
    if not (root / folder).is_dir() and not planned:
        problems.append("the map names %s, which does not exist" % folder)
    if link and not (doc_path.parent / link).resolve().is_file():
        problems.append("the map links %s for %s, which does not exist" % (link, folder))
    if planned and folder in built:
        problems.append("%s is built but the library table marks it planned" % folder)

planned_marks = set(re.findall(r"([\w/]+),?\s*\(planned\)", doc))
for m in re.finditer(r"^### ([\w/]+)\n\n(.*)$", doc, re.M):
    if m.group(2).startswith("Planned."):
        planned_marks.add(m.group(1))
for folder in sorted(planned_marks & built):
    problems.append("%s is built but the map marks it planned" % folder)
for folder in sorted((planned_marks & set(libraries)) - set(rows)):
    problems.append("%s is marked planned but has no row in the library table" % folder)

for folder in sorted(built):
    if not (root / folder / "README.md").is_file():
        problems.append("%s has no README.md" % folder)
    if folder not in rows:
        problems.append("%s has no row in the map's library table" % folder)

for p in problems:
    print(p)
print("map: %d library folders built, %d problems" % (len(built), len(problems)))
sys.exit(1 if problems else 0)
