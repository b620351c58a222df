#!/usr/bin/python3
"""Prints Python's unicodedata version, then one line of 65,536 characters,
the class of every value of the Basic Multilingual Plane in order:
  d  a decimal digit (Nd)    u  an upper-case letter (Lu)
  l  a lower-case letter (Ll)  -  unassigned in this Unicode version (Cn)
  .  anything else
Run: unicode_classes.py"""
import unicodedata

CLASSES = {"Nd": "d", "Lu": "u", "Ll": "l", "Cn": "-"}
print(unicodedata.unidata_version)
print("".join(CLASSES.get(unicodedata.category(chr(c)), ".") for c in range(0x10000)))
