#!/usr/bin/python3
"""Writes the four font naming tables as list resources.

Each table lists groups of rows that share their values; the first row of a
group is the preferred one (flag 2) unless a flag is given.  Groups are
separated by "%-%" items (not in the optical table).  Item format: flags,
name, abbreviation, short (each "-" when empty), value 1, value 2, and for
the width table the monospaced flag.

    /usr/bin/python3 scripts/make_naming_tables.py encodings/data/lists
"""
import os
import sys

WEIGHT = [
    ((100, 250), ["Thin/Thin/Th", "Ultra Thin/UltThin/UTh", "UltraThin/UltThin/UTh"]),
    ((200, 265), ["ExtraLight/ExtLt/XLt", "Ultra Light/UltLt/ULt", "UltraLight/UltLt/ULt",
                  "Extra Light/ExtLt/XLt", "ExtraLight/ExtLt/XLt"]),
    ((300, 300), ["Light/Light/Lt"]),
    ((400, 400), ["[11]Regular/Reg/-", "Normal/Norm/-", "Plain/Plain/-", "Book/Book/Bk", "News/News/Nw"]),
    ((500, 500), ["Medium/Med/Md"]),
    ((600, 600), ["SemiBold/SemBd/SmBd", "Demi Bold/DemBd/DmBd", "DemiBold/DemBd/DmBd", "Demibold/DemBd/DmBd",
                  "Semi Bold/SemBd/SmBd", "Semibold/SemBd/SmBd"]),
    ((700, 700), ["Bold/Bold/Bd"]),
    ((800, 800), ["ExtraBold/ExtBd/XBd", "Extra Bold/ExtBd/XBd", "Extrabold/ExtBd/XBd", "Ultra/Ultra/Ult",
                  "Ultra Bold/UltBd/UBd", "UltraBold/UltBd/UBd", "Ultrabold/UltBd/UBd"]),
    ((900, 900), ["Black/Black/Blk", "Heavy/Heavy/Hv", "Fat/Fat/Fat"]),
    ((950, 950), ["ExtraBlack/ExtBlk/XBlk", "Extra Black/ExtBlk/XBlk", "Ultra Black/UltBlk/UBlk",
                  "UltraBlack/UltBlk/UBlk"]),
]

WIDTH = [
    ((1, 5, 0), ["UltraCondensed/UltCond/UCn", "Ultra Condensed/UltCond/UCn", "Ultra-condensed/UltCond/UCn",
                 "Ultra Compressed/UltComp/UCm"]),
    ((2, 5, 0), ["ExtraCondensed/ExtCond/XCn", "Extra Condensed/ExtCond/XCn", "Extra-condensed/ExtCond/XCn",
                 "Compressed/Comp/Cm"]),
    ((3, 5, 0), ["Condensed/Cond/Cn", "Extra Narrow/ExtNar/XNr", "Extra-narrow/ExtNar/XNr"]),
    ((5, -1, 0), ["[7]Normal/-/-"]),
    ((4, -1, 0), ["SemiCondensed/SemCond/SmCn", "Semi Condensed/SemCond/SmCn", "Semi-condensed/SemCond/SmCn",
                  "Narrow/Narrow/Nr"]),
    ((6, -1, 0), ["SemiExpanded/SemExp/SmEx", "Semi Expanded/SemExp/SmEx", "Semi-expanded/SemExp/SmEx",
                  "Semi Extended/SemExt/SmEx", "Semi-extended/SemExt/SmEx", "Wide/Wide/Wd"]),
    ((7, 6, 0), ["Expanded/Exp/SmEx", "Extended/Ext/Ex"]),
    ((8, 6, 0), ["ExtraExpanded/ExtExp/XEx", "Ultra Wide/UltWd/UWd", "UltraWide/UltWd/UWd",
                 "Extra Expanded/ExtExp/XEx", "Extra-expanded/ExtExp/XEx", "Extra Extended/ExtExt/XEx",
                 "Extra-extended/ExtExt/XEx"]),
    ((9, 6, 0), ["UltraExpanded/UltExp/UEx", "Ultra Expanded/UltExp/UEx", "Ultra-expanded/UltExp/UEx",
                 "[2]Ultra Extended/UltExt/UEx", "[2]Ultra-extended/UltExt/UEx"]),
    (None, [("[2]Monospaced/Mono/-", (5, -1, 1)), ("Mono UltCond/MonoUCn/UCn", (1, 5, 1)),
            ("Mono ExtCond/MonoXCn/XCn", (2, 5, 1)), ("Mono Cond/MonoCn/Cn", (3, 5, 1)),
            ("Mono SemCond/MonoSmCn/SmCn", (4, -1, 1)), ("Mono SemExp/MonoSmEx/SmEx", (6, -1, 1)),
            ("Mono Exp/MonoEx/Ex", (7, 6, 1)), ("Mono ExtExp/MonoXEx/XEx", (8, 6, 1)),
            ("Mono UltExp/MonoUEx/UEx", (9, 6, 1))]),
]

SLOPE = [
    ((-1, -1), ["[7]Plain/-/-", "Upright/Upright/Upr"]),
    ((0, 1), ["Italic/Italic/It", "Cursive/Cursive/Cur", "Kursiv/Kursiv/Kur", "Inclined/Inclined/Inc"]),
    ((9, 1), ["[0]Oblique/Oblique/Obl", "Sloped/Sloped/Slo", "Slanted/Slanted/Sla"]),
]

OPTICAL = [
    ((-1, -1), ["[7]All/-/-"]),
    ((0, 7), ["SizeXS/XS/XS", "ExtraSmall/ExtSm/XS", "Micro/Micro/XS", "Extra Small/ExtSm/XS", "Agate/Agate/XS",
              "Nonpareille/Nonpar/XS"]),
    ((7, 9), ["SizeS/S/S", "Small/Small/S", "Tiny/Tiny/S", "Petite/Petite/S", "Caption/Capt/S"]),
    ((9, 15), ["Text/Text/T", "Body/Body/B"]),
    ((15, 23), ["SizeM/M/M", "Subhead/Subh/M"]),
    ((23, 48), ["SizeL/L/L", "Large/Large/L", "Head/Head/H", "Headline/Head/H", "Display/Disp/D",
                "Titling/Titl/T"]),
    ((48, -1), ["SizeXL/XL/XL", "Extra Large/ExtLg/XL", "ExtraLarge/ExtLg/XL", "Poster/Poster/P",
                "Grande/Grande/XL", "Banner/Banner/XL"]),
]


def items(groups, separators):
    out = []
    for g, (values, rows) in enumerate(groups):
        if g and separators:
            out.append(["%-%"])
        for i, row in enumerate(rows):
            if values is None:
                row, vals = row
            else:
                vals = values
            flags = 2 if i == 0 else 0
            if row.startswith("["):
                flags = int(row[1:row.index("]")])
                row = row[row.index("]") + 1:]
            name, abbrev, short = row.split("/")
            out.append([str(flags), name, abbrev, short] + [str(v) for v in vals])
    return out


def write(folder, resource, groups, separators):
    rows = items(groups, separators)
    with open(os.path.join(folder, resource.upper() + ".lst"), "w", newline="\n") as f:
        f.write("%d\n" % len(rows))
        for r in rows:
            f.write("\n".join(r) + "\n")


def main():
    folder = sys.argv[1]
    write(folder, "FontInfoWeightTable", WEIGHT, True)
    write(folder, "FontInfoWidthTable", WIDTH, True)
    write(folder, "FontInfoSlopeTable", SLOPE, True)
    write(folder, "FontInfoOpticalTable", OPTICAL, False)


main()
