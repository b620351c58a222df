#!/usr/bin/python3
"""Copies of two real fonts with a licence abstract ('EPAR' table) in them,
for the licence warnings and abstract tests.

  make_licensed_fonts.py <out folder> <DejaVuSans.ttf> <NimbusSans-Regular.otf>

Writes <out>/DejaVuSans-Licensed.ttf and <out>/NimbusSans-Licensed.otf: the
fonts as fontTools reads them, with one more table packed by the licence
library tests' make_tables.py:
  LICENSING_UNITS  users 5, workstations 1, servers -1 (unlimited)
  SITE             SITE_ORGANIZATION "O", German "O GmbH"
  MODIFICATION     NONE
  FULL_EULA_URL    "https://example.org/eula"
  PASSWORD         the hash of "secret" (first 8 bytes of the MD5 of its
                   UTF-16LE code units, lower-case hex)
"""
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "epar", "tests", "data"))
import make_tables  # noqa: E402
from fontTools.ttLib import TTFont, newTable  # noqa: E402

P, I = make_tables.P, make_tables.I
ENGLISH = make_tables.ENGLISH
GERMAN = 1031
UNITS, SITE, MODIFICATION = 4, 6, 11
FULL_EULA_URL, PASSWORD = 1, 4
NONE, SITE_ORGANIZATION = 2, 22
UNIT_SERVERS, UNIT_USERS, UNIT_WORKSTATIONS = 27, 28, 29


def password_hash(password):
    return hashlib.md5(password.encode("utf-16-le")).digest()[:8].hex()


def abstract():
    return make_tables.pack([
        (P, UNITS, UNIT_USERS, 5, {}),
        (P, UNITS, UNIT_WORKSTATIONS, 1, {}),
        (P, UNITS, UNIT_SERVERS, 0xFFFFFFFF, {}),
        (P, SITE, SITE_ORGANIZATION, 0, {ENGLISH: "O", GERMAN: "O GmbH"}),
        (P, MODIFICATION, NONE, 0, {}),
        (I, FULL_EULA_URL, 0, 0, {ENGLISH: "https://example.org/eula"}),
        (I, PASSWORD, 0, 0, {ENGLISH: password_hash("secret")}),
    ])


def main():
    out, dejavu, nimbus = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    for source, name in ((dejavu, "DejaVuSans-Licensed.ttf"), (nimbus, "NimbusSans-Licensed.otf")):
        font = TTFont(source)
        table = newTable("EPAR")
        table.data = abstract()
        font["EPAR"] = table
        font.save(os.path.join(out, name))


if __name__ == "__main__":
    main()
