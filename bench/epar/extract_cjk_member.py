#!/usr/bin/python3
"""Extracts member 0 of a font collection as a font of its own.

  extract_cjk_member.py COLLECTION OUTPUT

The benchmark runs it on NotoSansCJK-Regular.ttc (fonts-noto-cjk) to get a
large CFF-flavoured OpenType font.
"""
import sys

from fontTools.ttLib import TTCollection

collection = TTCollection(sys.argv[1], lazy=True)
collection.fonts[0].save(sys.argv[2])
