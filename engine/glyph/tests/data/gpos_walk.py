"""What the fontTools fixture scripts share: the GPOS subtables of one
lookup type, extension lookups unwrapped, in lookup order."""


def subtables(font, lookup_type):
    if "GPOS" not in font:
        return
    for lookup in font["GPOS"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 9:
                sub = sub.ExtSubTable
            if getattr(sub, "LookupType", lookup.LookupType) == lookup_type:
                yield sub
