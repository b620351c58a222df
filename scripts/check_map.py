#!/usr/bin/env python3
"""Checks that docs/architecture.md is true to the library folders, and that
no library includes one above it.

Fails when
- a folder of KIP_CORE_DIRS, KIP_GUI_DIRS or KIP_PROGRAM_DIRS that has a
  CMakeLists.txt
  has no README.md, has no row in the map's library table, or is marked
  planned there or anywhere else in the map ("<folder> (planned)", or a
  "### <folder>" paragraph that starts "Planned.");
- a row of the library table names a folder that does not exist, or links a
  README.md that does not exist;
- a folder marked planned has no row in the table;
- a file of one of those folders (its sources, headers and tests) includes a
  header "kip/..." that a folder later in that order holds in its include/
  folder: the layers run core, then GUI, then the program, each folder above
  the ones before it, and a library never reaches up (a lower layer that
  needs a higher one's service declares a hook the higher one installs).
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


libraries = listed("KIP_CORE_DIRS") + listed("KIP_GUI_DIRS") + listed("KIP_PROGRAM_DIRS")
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

# The layers: each header under <folder>/include/ belongs to that folder; an
# #include of it from a folder earlier in the order reaches up.
rank = {d: i for i, d in enumerate(libraries)}
owner = {}
for folder in libraries:
    include = root / folder / "include"
    if include.is_dir():
        for header in include.rglob("*"):
            if header.is_file():
                owner[header.relative_to(include).as_posix()] = folder
include_line = re.compile(r'^\s*#\s*include\s*[<"](kip/[^">]+)[">]', re.M)
upward = 0
for folder in libraries:
    base = root / folder
    if not base.is_dir():
        continue
    for source in sorted(base.rglob("*")):
        if source.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c", ".inc") or not source.is_file():
            continue
        text = source.read_text(encoding="utf-8", errors="replace")
        for m in include_line.finditer(text):
            target = owner.get(m.group(1))
            if target is not None and rank[target] > rank[folder]:
                line = text.count("\n", 0, m.start()) + 1
                problems.append("%s:%d includes %s of %s, a layer above %s" %
                                (source.relative_to(root).as_posix(), line, m.group(1), target, folder))
                upward += 1

for p in problems:
    print(p)
print("map: %d library folders built, %d includes up a layer, %d problems" % (len(built), upward, len(problems)))
sys.exit(1 if problems else 0)
