"""What fontTools reads from a TrueType file written by the direct writer:
one line per fact into the file named last, read by direct_truetype_test.cpp."""
import sys

out = open(sys.argv[2], "w")
_print = print


def print(*args):
    _print(*args, file=out)


from fontTools.ttLib import TTFont

f = TTFont(sys.argv[1])
for t in f.keys():
    f[t]  # every table decodes
order = f.getGlyphOrder()
print("tables", " ".join(sorted(k.strip() for k in f.keys() if k != "GlyphOrder")))
print("glyphs", len(order))
print("post", f["post"].formatType)
print("head", f["head"].unitsPerEm, f["head"].xMin, f["head"].yMin, f["head"].xMax, f["head"].yMax)
print("maxp", f["maxp"].numGlyphs, f["maxp"].maxComponentDepth)
print("widths", " ".join("%s=%d" % (g, f["hmtx"][g][0]) for g in order[4:]))
c31 = f["cmap"].getcmap(3, 1) or f["cmap"].getcmap(3, 0)
print("cmap31", " ".join("%d=%s" % (u, g) for u, g in sorted(c31.cmap.items())))
mac = f["cmap"].getcmap(1, 0)
print("mac", mac.format, " ".join("%d=%s" % (u, g) for u, g in sorted(mac.cmap.items()) if g != ".notdef"))
if "kern" in f:
    pairs = f["kern"].kernTables[0].kernTable
    keys = [(f.getGlyphID(a), f.getGlyphID(b)) for (a, b) in pairs.keys()]
    print("kern", len(pairs), " ".join("%s,%s=%d" % (a, b, v) for (a, b), v in sorted(pairs.items())))
    # the order in the file: the raw subtable's pairs
    raw = f.reader["kern"]
    import struct
    n = struct.unpack(">H", raw[10:12])[0]
    seq = [struct.unpack(">HH", raw[18 + 6 * i:22 + 6 * i]) for i in range(n)]
    print("kernsorted", int(seq == sorted(seq)))
else:
    print("kern 0")
print("os2", f["OS/2"].version, f["OS/2"].achVendID, f["OS/2"].fsType)
n = f["name"]
print("name6", n.getDebugName(6))
print("namecount", len(n.names))
