# Lists a MacBinary file fork by fork, parsed here byte by byte (no
# fontTools), for comparing a file another program wrote with the same
# file rewritten: the header's name, file type, creator, Finder flags and
# fork lengths, the data fork's SHA-256, then one line per resource of the
# resource fork: type, id, name, attributes, size and SHA-256 of its data,
# sorted by type and unsigned id.  Exits 1 with a message on a file whose
# header or map does not hold together.
# Usage: mac_forks.py FILE.  Run with /usr/bin/python3.
import hashlib
import struct
import sys


def fail(why):
    print("bad file:", why)
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) < 128 or data[0] != 0 or not 1 <= data[1] <= 63:
        fail("no MacBinary header")
    name = data[2:2 + data[1]].decode("mac_roman")
    ftype, creator = data[65:69], data[69:73]
    flags = data[73] << 8 | data[101]
    data_len, rsrc_len = struct.unpack(">II", data[83:91])
    data_at = 128
    rsrc_at = data_at + (data_len + 127) // 128 * 128
    if rsrc_at + rsrc_len > len(data):
        fail("forks past the end")
    print("name", name)
    print("type", ftype.decode("mac_roman"), "creator", creator.decode("mac_roman"), "flags", hex(flags))
    print("data fork", data_len, hashlib.sha256(data[data_at:data_at + data_len]).hexdigest())
    print("resource fork", "present" if rsrc_len else "absent")
    if rsrc_len == 0:
        return
    fork = data[rsrc_at:rsrc_at + rsrc_len]
    if len(fork) < 16:
        fail("resource fork header cut")
    res_data, res_map, res_data_len, res_map_len = struct.unpack(">IIII", fork[:16])
    if res_data + res_data_len > len(fork) or res_map + res_map_len > len(fork) or res_map_len < 28:
        fail("resource fork areas past the fork")
    m = fork[res_map:res_map + res_map_len]
    type_list, name_list = struct.unpack(">HH", m[24:28])
    if type_list + 2 > len(m):
        fail("type list past the map")
    types = struct.unpack(">H", m[type_list:type_list + 2])[0] + 1
    if types == 0x10000:
        types = 0
    lines = []
    for i in range(types):
        e = type_list + 2 + 8 * i
        if e + 8 > len(m):
            fail("type entry past the map")
        rtype = m[e:e + 4].decode("mac_roman")
        count, refs = struct.unpack(">HH", m[e + 4:e + 8])
        for k in range(count + 1):
            r = type_list + refs + 12 * k
            if r + 12 > len(m):
                fail("reference past the map")
            rid, name_at = struct.unpack(">hH", m[r:r + 4])
            attrs = m[r + 4]
            at = res_data + int.from_bytes(m[r + 5:r + 8], "big")
            if at + 4 > len(fork):
                fail("resource data past the fork")
            size = struct.unpack(">I", fork[at:at + 4])[0]
            if at + 4 + size > len(fork):
                fail("resource data past the fork")
            rname = "-"
            if name_at != 0xFFFF:
                n = name_list + name_at
                if n >= len(m) or n + 1 + m[n] > len(m):
                    fail("name past the map")
                rname = m[n + 1:n + 1 + m[n]].decode("mac_roman")
            digest = hashlib.sha256(fork[at + 4:at + 4 + size]).hexdigest()
            lines.append((rtype, rid & 0xFFFF, "%s %d %s %d %d %s" % (rtype, rid, rname, attrs, size, digest)))
    for _, _, line in sorted(lines):
        print(line)


main()
