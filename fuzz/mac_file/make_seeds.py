#!/usr/bin/python3
"""Writes the seeds of the MacBinary fuzz targets: small MacBinary II files
laid out by the format (header with CRC, data fork, resource fork with its
map), each checked with fontTools' macRes.  Run from this folder:
    /usr/bin/python3 make_seeds.py
It writes mac_file/seeds/*.bin and ../lwfn_stream/seeds/*.bin (the LWFN
target's seeds carry two bytes of operations before the file)."""
import binascii
import io
import os
import struct

from fontTools.misc.macRes import ResourceReader


def fork(resources):
    """resources: (type, id, name or None, attributes, data) in type groups."""
    data = b''
    offsets = []
    for r in resources:
        offsets.append(len(data))
        data += struct.pack('>I', len(r[4])) + r[4]
    types = []
    for r in resources:
        if r[0] not in types:
            types.append(r[0])
    refs = b''
    names = b''
    entries = b''
    ref_offset = 2 + 8 * len(types)
    for t in types:
        members = [i for i, r in enumerate(resources) if r[0] == t]
        entries += t.encode('latin-1') + struct.pack('>HH', len(members) - 1, ref_offset)
        ref_offset += 12 * len(members)
        for i in members:
            _, rid, name, attr, _ = resources[i]
            if name is None:
                name_offset = 0xFFFF
            else:
                name_offset = len(names)
                names += bytes([len(name)]) + name.encode('latin-1')
            refs += struct.pack('>hHB', rid, name_offset, attr) + offsets[i].to_bytes(3, 'big') + b'\0\0\0\0'
    name_list = 30 + len(entries) + len(refs)
    # The map: a copy of the fork header, handle, file reference,
    # attributes, type and name list offsets, type count, entries.
    the_map = b'\0' * 16 + struct.pack('>IHHHH', 0, 0, 0, 28, name_list) + \
        struct.pack('>H', (len(types) - 1) & 0xFFFF) + entries + refs + names
    head = struct.pack('>IIII', 256, 256 + len(data), len(data), len(the_map))
    the_map = head + the_map[16:]
    return head + b'\0' * 240 + data + the_map


def macbinary(name, ftype, data_fork, res_fork):
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name.encode('latin-1')
    h[65:69] = ftype.encode('latin-1')
    h[69:73] = b'test'
    h[83:87] = struct.pack('>I', len(data_fork))
    h[87:91] = struct.pack('>I', len(res_fork))
    h[91:95] = struct.pack('>I', 3000000000)
    h[95:99] = struct.pack('>I', 3000000001)
    h[122] = 130
    h[123] = 129
    h[124:126] = struct.pack('>H', binascii.crc_hqx(bytes(h[:124]), 0))

    def pad(b):
        return b + b'\0' * (-len(b) % 128)
    return bytes(h) + pad(data_fork) + pad(res_fork)


def check(file_bytes, resources):
    rl = struct.unpack('>I', file_bytes[87:91])[0]
    dl = struct.unpack('>I', file_bytes[83:87])[0]
    at = 128 + (dl + 127) // 128 * 128
    reader = ResourceReader(io.BytesIO(file_bytes[at:at + rl]))
    for t, rid, name, attr, data in resources:
        r = [x for x in reader[t] if x.id == rid][0]
        assert r.data == data and r.name == name and r.attr == attr, (t, rid)


def post(rid, kind, body):
    return ('POST', rid, None, 0, bytes([kind, 0]) + body)


PROGRAM = b'%!PS-AdobeFont-1.0: Seed 001\n/FontName /Seed def\ncurrentfile eexec\n'
SEEDS = {
    'lwfn_three_posts': ('LWFN', [post(501, 1, PROGRAM[:30]), post(502, 1, PROGRAM[30:]),
                                  post(503, 2, bytes(range(40))), post(504, 5, b''),
                                  ('ICN#', 256, 'icon', 0, b'\xff' * 16)]),
    'lwfn_gap': ('LWFN', [post(501, 1, PROGRAM), post(503, 1, b'after the gap')]),
    'suitcase_names': ('FFIL', [('FOND', 128, 'Seed', 0x20, b'\0' * 52),
                                ('NFNT', -1, None, 0, b'\0' * 26),
                                ('NFNT', 0x7FFF, 'x' * 63, 0, b''),
                                ('sfnt', 1000, None, 0, b'\0\1\0\0')]),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lwfn = os.path.join(here, '..', 'lwfn_stream', 'seeds')
    for name, (ftype, resources) in SEEDS.items():
        data_fork = b'data fork ' * 13 if name == 'suitcase_names' else b''
        b = macbinary(name[:20], ftype, data_fork, fork(resources))
        check(b, resources)
        with open(os.path.join(here, 'seeds', name + '.bin'), 'wb') as f:
            f.write(b)
        # Operations: a seek to the middle, then reads of 7 bytes.
        with open(os.path.join(lwfn, name + '.bin'), 'wb') as f:
            f.write(b'\x12\x07' + b)
    with open(os.path.join(here, 'seeds', 'empty_header.bin'), 'wb') as f:
        f.write(macbinary('empty', 'LWFN', b'', b''))


if __name__ == '__main__':
    main()
