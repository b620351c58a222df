# Writes a small file of the sibling editor's binary font format from the
# layout's tables alone (header, start marks, the information and encoding
# blocks, old-form glyph blocks of the first and of a second font) to
# sys.argv[1], and prints the values a reader must find:
#   info "<full name>" <units per em> <italic angle>
#   code <slot> <name>
#   glyph <font 0|1> <index> <name> <advance>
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
for name, advance in glyphs:
    record(1236)
    record(1235, struct.pack("<H", 1))
    record(1232, name.encode())
    record(1237, struct.pack("<H", advance))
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
