#!/usr/bin/python3
"""fontTools as the oracle of the sfnt container tests.

  sfnt_oracle.py directory FONT...
      for every member of every FONT (a collection has several), one line
      per table: "<font> <member> <tag> <offset> <length> <checksum>", the
      tag with blanks as '_', the checksum in hexadecimal
  sfnt_oracle.py check WRITTEN...
      loads each WRITTEN with checkChecksums=2, reads every table's bytes
      (a wrong checksum raises) and prints "ok <path>" or "bad <path> <why>"
"""
import sys

from fontTools.ttLib import TTFont, TTCollection


def members(path):
    with open(path, "rb") as f:
        if f.read(4) == b"ttcf":
            return len(TTCollection(path, lazy=True).fonts)
    return 1


def directory(paths):
    for path in paths:
        for index in range(members(path)):
            font = TTFont(path, fontNumber=index, lazy=True)
            for tag, entry in font.reader.tables.items():
                print(path, index, tag.replace(" ", "_"), entry.offset, entry.length,
                      "%08x" % entry.checkSum)


def check(paths):
    for path in paths:
        try:
            font = TTFont(path, checkChecksums=2, lazy=True)
            for tag in font.reader.keys():
                font.reader[tag]
            print("ok", path)
        except Exception as e:  # noqa: BLE001 - any failure is the answer
            print("bad", path, str(e).replace("\n", " "))


if __name__ == "__main__":
    {"directory": directory, "check": check}[sys.argv[1]](sys.argv[2:])
