#!/usr/bin/python3
"""Writes the seeds of engine_font_texts_fuzzer: the texts of the engine/font
tests behind their reader byte (0 name table, 1 INF, 2 notice and names,
3 escapes, 4 text to glyphs, 5 the same in 16-bit units, low byte first)."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "font", "tests", "data")
os.makedirs(here, exist_ok=True)

def seed(name, reader, text):
    if isinstance(text, str):
        text = text.encode("latin-1")
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([reader]) + text)

with open(os.path.join(data, "agl.nam"), "rb") as f:
    agl = f.read()
seed("nametable_agl_head", 0, agl[:6000])
seed("nametable_hostile", 0, "%%BREVANT NAMETABLE 2\r\n% c\r\n0x00A0 !space\r\n32 space\n010 b8\n-5 neg\n"
     "0x110000 high\n99999999999999999999 huge\n65 !\n66\nnonsense\n0x41 A\n0x41 A\n0x1F600 grin\n"
     + "x" * 3000 + "\n0x43 C\n")
seed("nametable_wrong_header", 0, "%%BREVANT ENCODING: 1; x\n0x41 A\n")
seed("inf_keys", 1, "MSMenuName (Helvetica)\r\nVPStyle B\nWindowsCharSet 0\nisFixedPitch false\n"
     "Serif TRUE\nAppleFONDID 70000\nAppleName (Mac (Name)) tail\nnospacesatall\n")
seed("inf_binary", 1, "K" * 500 + " value\nMSMenuName \x01\x02\xff(binary\x00hidden)\nVPStyle TIN\n")
seed("notice_corp", 2, "Copyright (c) 1996, 1998 Foo Type Corp. All rights reserved.")
seed("notice_two_marks", 2, "\xa9 2005 Baz Ltd. \xa9 other")
seed("notice_dejavu", 2, "Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved.\nCopyright (c) 2006 by "
     "Tavmjong Bah. All Rights Reserved.\nDejaVu changes are in public domain")
seed("names_long", 2, "Helvetica Neue Condensed Bold MM")
seed("escapes", 3, "Caf\\00E9 \\\\ x\\41 B\\00E91\\zz\\1F600/\\")
seed("glyphs_escapes", 4, "A/B @@x @\\\\//\\u0041 /#1F600 /65 /65601 /#110000 /" + "n" * 40 + " Z\\")
seed("glyphs_slashes", 4, "/" * 3000 + "\\" * 7)
seed("glyphs_utf16", 5, "A\\n/B \\u0416 \ud83d\ude00 \ud800A @@".encode("utf-16-le", "surrogatepass"))
