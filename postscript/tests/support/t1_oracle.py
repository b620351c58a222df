"""Oracle for the interpreter's tests: for each Type 1 font given, fontTools'
t1Lib decryption of the eexec part and its own parse of the font.

Prints one line per font:
  path <TAB> decrypted length <TAB> crc32 of the decrypted bytes after the
  four leading ones, up to and including the first "closefile" <TAB> number
  of CharStrings (with --parse, which is slow: 0 otherwise)
"""
import sys
import zlib

from fontTools import t1Lib
from fontTools.misc import eexec


def main():
    args = sys.argv[1:]
    parse = bool(args) and args[0] == "--parse"
    if parse:
        args = args[1:]
    for path in args:
        data, kind = t1Lib.read(path)
        chunks = t1Lib.findEncryptedChunks(data)
        cipher = b"".join(chunk for encrypted, chunk in chunks if encrypted)
        plain, _ = eexec.decrypt(cipher, 55665)
        plain = plain[4:]
        end = plain.find(b"closefile")
        plain = plain[: end + len(b"closefile")] if end >= 0 else plain
        count = 0
        if parse:
            font = t1Lib.T1Font(path)
            font.parse()
            count = len(font.font["CharStrings"])
        print("%s\t%d\t%08x\t%d" % (path, len(plain), zlib.crc32(plain) & 0xFFFFFFFF, count))


if __name__ == "__main__":
    main()
