# Writes a small file of the sibling editor's binary font format from the
# layout's tables alone (header, start marks, the information and encoding
# blocks, old-form glyph blocks of the first and of a second font) to
# sys.argv[1], and prints the values a reader must find:
#   info "<full name>" <units per em> <italic angle>
#   code <slot> <name>
#   glyph <font 0|1> <index> <name> <advance>
#   node <font> <glyph> <node> <type> <x> <y>      (the node's first point)
#   hstem|vstem <font> <glyph> <position> <width>
#   hguide|vguide <font> <glyph> <position>
#   repl <font> <glyph> <kind> <value>
#   component <font> <glyph> <base> <dx> <dy> <sx> <sy>
import struct
import sys

out = bytearray(b"\x1aWVB10\x03\x00" + struct.pack("<I", 44) + bytes(32))


def record(rid, body=b""):
    if len(body) > 0xFFFF:
        out.extend(struct.pack("<HI", rid | 0x8000, len(body)))
    else:
        out.extend(struct.pack("<HH", rid, len(body)))
    out.extend(body)


record(1)
record(4)
record(257)
record(1025, b"Script Sans Bold")
record(1135, struct.pack("<H", 2000))
record(1029, struct.pack("<d", -12.0))
record(1530, struct.pack("<H", 4))
record(513)
record(262)
codes = {65: "A", 66: "B", 0x20AC: "Euro"}
for code, name in codes.items():
    record(1500, struct.pack("<H", code) + name.encode())
record(518)

glyphs = [("A", 1366), ("B", 1200), ("Euro", 1001)]
facts = []
# Raw buffers of the old form, as the engine holds them: packed nodes
# (header, then points), hints {position, width}, guides {position},
# replacement entries {i16 kind, i32 value}, 324-byte components.
nodes = [(0x11, [(100, 0)]), (0x01, [(500, 0)]), (0x23, [(300, 700), (500, 300), (400, 600)]), (0x01, [(100, 0)])]
node_bytes = b"".join(struct.pack("<H", kind) + b"".join(struct.pack("<hh", x, y) for x, y in pts)
                      for kind, pts in nodes)
hstems = [(10, 80), (600, -20)]
vguides = [250]
program = [(1, 0), (2, 1)]
component = (b"".join(struct.pack("<hh", 30, -40) if m == 0 else struct.pack("<hh", 0, 0) for m in range(16)) +
             b"".join(struct.pack("<dd", 1.0, 0.5) if m == 0 else struct.pack("<dd", 1.0, 1.0) for m in range(16)) +
             struct.pack("<i", 0))
assert len(component) == 324
for index, (name, advance) in enumerate(glyphs):
    record(1236)
    record(1235, struct.pack("<H", 1))
    record(1232, name.encode())
    record(1237, struct.pack("<H", advance))
    if name == "A":
        record(1238, node_bytes)
        record(1249, struct.pack("<H", len(nodes)))
        record(1242, b"".join(struct.pack("<hh", p, w) for p, w in hstems))
        record(1245, b"".join(struct.pack("<h", p) for p in vguides))
        record(1244, b"\x01")  # shorter than one entry: skipped
        record(1520, b"".join(struct.pack("<hi", k, v) for k, v in program))
        for i, (kind, pts) in enumerate(nodes):
            facts.append("node 0 %d %d %d %d %d" % (index, i, kind, pts[0][0], pts[0][1]))
        for p, w in hstems:
            facts.append("hstem 0 %d %d %d" % (index, p, w))
        for p in vguides:
            facts.append("vguide 0 %d %d" % (index, p))
        for k, v in program:
            facts.append("repl 0 %d %d %d" % (index, k, v))
    if name == "B":
        record(1251, component + b"\x00" * 10)  # a trailing piece is skipped
        facts.append("component 0 %d 0 30 -40 1 0.5" % index)
    record(1231)

record(268)
record(1500, struct.pack("<H", 97) + b"a")
record(518)
second = [("a", 1100), ("b", 1150)]
for name, advance in second:
    record(1239)
    record(1249, struct.pack("<H", 0))
    record(1232, name.encode())
    record(1248, struct.pack("<hh", advance, 0))
    record(1231)
record(5)
record(2)

with open(sys.argv[1], "wb") as f:
    f.write(out)

print('info "Script Sans Bold" 2000 -12')
for code, name in codes.items():
    print("code", code, name)
for i, (name, advance) in enumerate(glyphs):
    print("glyph 0", i, name, advance)
for i, (name, advance) in enumerate(second):
    print("glyph 1", i, name, advance)
for fact in facts:
    print(fact)
