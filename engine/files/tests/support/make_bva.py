# Writes a file of the sibling editor's older binary format from its tables
# alone to sys.argv[1] and prints what a reader must find:
#   info "<full name>" "<copyright>" "<description>"
#   blues <values...>
#   snapsH <values...>
#   glyph <index> <name> <advance> <unicode or -1> <node count> <hints H> <components>
#   node <glyph index> <node index> <x> <y>       (the end point of each node)
#   hint <glyph index> <position> <width>         (horizontal hints in order)
#   kern <left index> <right index> <value>
import struct
import sys

out = bytearray(b"\xffNVS\x0a\x0d\x01\x00" + struct.pack("<I", 44) + struct.pack("<I", 77) + bytes(28))


def record(rid, body=b""):
    out.extend(struct.pack("<HH", rid, len(body)))
    out.extend(body)


def items(*entries):
    return b"".join(struct.pack("<hhB", x, y, k) for x, y, k in entries)


record(1)
record(4)
# Kerning before any glyph finds nothing.
record(1400, struct.pack("<HHh", 65, 66, 50))
record(257)
record(1025, b"Older Sans")
record(1037, b"the description")   # kept in the other's place by this file
record(1038, b"(c) the copyright")
record(1135, struct.pack("<H", 1000))
record(513)
record(258)
record(1100, struct.pack("<4h", -15, 0, 700, 715))
record(1109, struct.pack("<2f", 80.6, 95.0))
record(514)
record(260)
record(1282, struct.pack("<2h", 100, 80) + struct.pack("<2h", 400, 75))
record(516)
record(261)
record(1305)
record(1300, struct.pack("<H", 0))
record(1201, items((5, 5, 0x00)))
record(1306)
record(517)
record(262)
record(1500, struct.pack("<H", 65) + b"A")
record(1500, struct.pack("<H", 66) + b"B")
record(1500, struct.pack("<H", 300) + b"Aring.alt")
record(518)
record(259)
# Glyph A: a move, a line, a piece reference, a curve; hints by reference.
record(1230)
record(1200, struct.pack("<H", 65))
record(1216, struct.pack("<h", 10))
record(1217, struct.pack("<h", 590))
record(1201, items((10, 0, 0x10), (20, 0, 0x00), (0, 10, 0x50), (30, 10, 0x41), (40, 20, 0x42), (50, 30, 0x43)))
record(1212, struct.pack("<h", 5))
record(1208, struct.pack("<2H", 2, 1))
record(1250, b"65, 193")
record(1231)
# Glyph B: a component of A.
record(1230)
record(1200, struct.pack("<H", 66))
record(1217, struct.pack("<h", 610))
record(1224, struct.pack("<6f", 1.0, 0.0, 0.0, 1.0, 12.0, -3.0) + struct.pack("<H", 65))
record(1231)
# An alternate at code 300.
record(1230)
record(1200, struct.pack("<H", 300))
record(1217, struct.pack("<h", 500))
record(1231)
record(515)
record(1400, struct.pack("<HHh", 65, 66, 50))
record(5)

with open(sys.argv[1], "wb") as f:
    f.write(out)

print('info "Older Sans" "(c) the copyright" "the description"')
print("blues -15 0 700 715")
print("snapsH 80 95")
print("glyph 0 A 600 65 4 2 0")
print("glyph 1 B 610 -1 0 0 1")
print("glyph 2 Aring.alt 500 -1 0 0 0")
for i, (x, y) in enumerate([(10, 0), (20, 0), (25, 5), (50, 30)]):
    print("node 0", i, x, y)
print("hint 0 405 75")
print("hint 0 105 80")
print("kern 0 1 -50")
