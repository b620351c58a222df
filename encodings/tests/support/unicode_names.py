"""Every code point that Python's unicodedata names, one line each:
hexadecimal code point, a tab, the name.  The last argument is the file to
write."""
import sys
import unicodedata


def main(path):
    with open(path, "w", encoding="ascii") as out:
        out.write("version\t%s\n" % unicodedata.unidata_version)
        for code in range(0x110000):
            name = unicodedata.name(chr(code), None)
            if name is not None:
                out.write("%X\t%s\n" % (code, name))


if __name__ == "__main__":
    main(sys.argv[-1])
