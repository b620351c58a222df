#!/usr/bin/python3
"""Reference answers from Python's codecs for the text-conversion tests.

  text_oracle.py codepage NAME OUT
      Every byte sequence the codec NAME decodes to one character, one per
      line: bytes (hex), the character in UTF-8 (hex), and the character
      encoded again by the codec (hex), tab-separated.  Double-byte code pages
      list each single byte and every lead byte with trail bytes 0x30-0xFF.

  text_oracle.py textfiles AFMDIR OUTDIR
      For every .afm file of AFMDIR: NAME.input (the file) and NAME.expected
      (its text in UTF-8).  For the first three files also UTF-16 copies in
      either byte order with their marks, a UTF-8 copy with a mark, and a code
      page 1252 copy with a line of accented text added; each with the text
      Python reads back.
"""
import os
import sys


def decode_text(data):
    if data.startswith(b'\xef\xbb\xbf'):
        return data[3:].decode('utf-8')
    if data.startswith(b'\xff\xfe') or data.startswith(b'\xfe\xff'):
        return data.decode('utf-16')
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return data.decode('cp1252')


def one_char(data, codec):
    try:
        s = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return s if len(s) == 1 else None


def codepage(name, out_path):
    double = name in ('cp932', 'cp950', 'cp936', 'cp949')
    with open(out_path, 'w') as out:
        for lead in range(256):
            single = bytes([lead])
            s = one_char(single, name)
            if s is not None:
                out.write('%s\t%s\t%s\n' % (single.hex(), s.encode('utf-8').hex(), s.encode(name).hex()))
                continue
            if not double:
                continue
            for trail in range(0x30, 0x100):
                seq = bytes([lead, trail])
                s = one_char(seq, name)
                if s is not None:
                    out.write('%s\t%s\t%s\n' % (seq.hex(), s.encode('utf-8').hex(), s.encode(name).hex()))


def textfiles(afm_dir, out_dir):
    names = sorted(f for f in os.listdir(afm_dir) if f.endswith('.afm'))
    for i, name in enumerate(names):
        data = open(os.path.join(afm_dir, name), 'rb').read()
        variants = {name: data}
        if i < 3:
            text = decode_text(data)
            variants[name + '.utf16le'] = b'\xff\xfe' + text.encode('utf-16-le')
            variants[name + '.utf16be'] = b'\xfe\xff' + text.encode('utf-16-be')
            variants[name + '.utf8bom'] = b'\xef\xbb\xbf' + data
            variants[name + '.cp1252'] = data + 'Comment Caf\u00e9 \u00a9 \u20ac \u0152uvre \u00fc\n'.encode('cp1252')
        for vname, vdata in variants.items():
            open(os.path.join(out_dir, vname + '.input'), 'wb').write(vdata)
            open(os.path.join(out_dir, vname + '.expected'), 'wb').write(decode_text(vdata).encode('utf-8'))


if __name__ == '__main__':
    if sys.argv[1] == 'codepage':
        codepage(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == 'textfiles':
        textfiles(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown mode')
