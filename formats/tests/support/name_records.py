"""Writes every 'name' record of a font as fontTools decodes it, one a line:
PLATFORM ENCODING LANGUAGE NAMEID TEXT (UTF-8; line breaks as \\n).
Arguments: FONT OUTPUT
"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
with open(sys.argv[2], "w", encoding="utf-8") as out:
    for rec in font["name"].names:
        try:
            text = rec.toUnicode()
        except UnicodeDecodeError:
            continue
        out.write("%d %d %d %d %s\n" % (rec.platformID, rec.platEncID, rec.langID, rec.nameID,
                                        text.replace("\\", "\\\\").replace("\n", "\\n")))
