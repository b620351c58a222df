#!/usr/bin/python3
"""fontTools doing the benchmark's jobs, for comparison.

  fonttools_peer.py write FONT TABLE OUTPUT ITERATIONS
      load FONT, add the raw 'EPAR' table read from TABLE, save to OUTPUT
  fonttools_peer.py read FONT ITERATIONS
      load FONT, check every table's checksum and take the 'EPAR' table

Prints the mean seconds of one job (interpreter start-up not counted).
"""
import sys
import time

from fontTools.ttLib import TTFont, newTable


def write(font, table, output):
    f = TTFont(font, lazy=True)
    t = newTable("EPAR")
    with open(table, "rb") as data:
        t.data = data.read()
    f["EPAR"] = t
    f.save(output, reorderTables=True)


def read(font):
    f = TTFont(font, checkChecksums=2, lazy=True)
    for tag in f.reader.keys():
        f.reader[tag]
    return f.reader["EPAR"]


def main():
    mode = sys.argv[1]
    iterations = int(sys.argv[-1])
    start = time.perf_counter()
    for _ in range(iterations):
        if mode == "write":
            write(sys.argv[2], sys.argv[3], sys.argv[4])
        else:
            read(sys.argv[2])
    print("%.6f" % ((time.perf_counter() - start) / iterations))


main()
