#!/usr/bin/python3
"""fontTools as the oracle of the TrueType-to-engine-font converter tests.

  converter_oracle.py font FONT INDEX OUT
      writes to OUT, one record a line:
        N id text                 name records (3,1,0x409) then (1,0,0) by id
        G gid advance name std shift   each glyph: fontTools' glyph name, its
                                  standard-name index (-1 custom) and for a
                                  composite its left phantom point (xMin -
                                  lsb, of its use-my-metrics component when
                                  it has one); its components are moved by
                                  minus that
        U gid code                each (3,1) / (3,10) mapping
        K left right value        each pair of every 'kern' subtable
        S gid contours            simple glyph outline, quadratics raised
                                  exactly to cubic: "M x y", "L x y",
                                  "C x1 y1 x2 y2 x3 y3", "Z"
        P gid shift contours      simple glyph points "x,y,on" by contour
                                  (shift: xMin - lsb)
        C gid flags glyph dx dy sx sy   each component (flags & 0x0103,
                                  dx already shifted by the component's
                                  xMin - lsb, 2.14 scales as floats)
        I gid hex                 each glyph's instructions ("-" for none)
        H key value               head / hhea / OS/2 / post / maxp values,
                                  fpgm, prep and cvt bytes in hex, gasp
  converter_oracle.py members COLLECTION OUT
      "D display name" and "O notice" for each member
"""
import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder


class CubicPen(BasePen):
    """Records contours; BasePen raises each quadratic piece exactly."""

    def __init__(self, glyphSet):
        super().__init__(glyphSet)
        self.items = []

    def _moveTo(self, p):
        self.items.append("M %.3f %.3f" % p)

    def _lineTo(self, p):
        self.items.append("L %.3f %.3f" % p)

    def _curveToOne(self, a, b, c):
        self.items.append("C %.3f %.3f %.3f %.3f %.3f %.3f" % (a + b + c))

    def _closePath(self):
        self.items.append("Z")

    def _endPath(self):
        self.items.append("Z")


def flat_components(f, glyf, hmtx, gname, ox, oy, osx, osy, depth):
    """The components of a composite with nested composites expanded: the
    inner offsets plus the outer one, the scales multiplied."""
    out = []
    for c in glyf[gname].components:
        comp = glyf[c.glyphName]
        m = getattr(c, "transform", [[1, 0], [0, 1]])
        if hasattr(c, "firstPt"):
            dx, dy, xy = 0, 0, 0
        else:
            dx, dy, xy = c.x, c.y, 2
        if comp.isComposite() and depth < 16:
            out += flat_components(f, glyf, hmtx, c.glyphName, ox + dx, oy + dy,
                                   osx * m[0][0], osy * m[1][1], depth + 1)
            continue
        shift = (getattr(comp, "xMin", 0) or 0) - hmtx[c.glyphName][1]
        out.append((xy, f.getGlyphID(c.glyphName), ox + dx + shift, oy + dy,
                    osx * m[0][0], osy * m[1][1], m[0][1], m[1][0]))
    return out


def left_phantom(glyf, hmtx, gname, depth=0):
    """Where FreeType puts a glyph's origin: xMin - lsb, of the last
    use-my-metrics component for a composite that has one."""
    g = glyf[gname]
    phantom = (getattr(g, "xMin", 0) or 0) - hmtx[gname][1]
    if g.isComposite() and depth < 16:
        for c in g.components:
            if c.flags & 0x200 and c.glyphName != gname:
                phantom = left_phantom(glyf, hmtx, c.glyphName, depth + 1)
    return phantom


def raw_post_names(f):
    """The post table's own names (fontTools renames repeats with "#n")."""
    post = f["post"]
    names = getattr(post, "glyphOrder", None) or f.getGlyphOrder()
    return list(names)


def font(path, index, out):
    f = TTFont(path, fontNumber=index)
    order = f.getGlyphOrder()
    raw = raw_post_names(f)
    standard = {n: i for i, n in enumerate(standardGlyphOrder)}
    gs = f.getGlyphSet()
    lines = []
    name = f["name"] if "name" in f else None
    for nid in range(0, 26):
        rec = name.getName(nid, 3, 1, 0x409) if name else None
        if rec is None and name is not None:
            rec = name.getName(nid, 1, 0, 0)
        if rec is not None:
            lines.append("N %d %s" % (nid, rec.toUnicode().replace("\n", " ")))
    hmtx = f["hmtx"]
    glyf = f["glyf"]
    for gid, gname in enumerate(order):
        g = glyf[gname]
        # FreeType draws a composite moved by minus its left phantom point
        # (xMin - lsb); its components, as they are read, are moved so too.
        shift = left_phantom(glyf, hmtx, gname) if g.isComposite() else 0
        lines.append("G %d %d %s %d %d" % (gid, hmtx[gname][0], gname, standard.get(raw[gid], -1), shift))
        if g.isComposite():
            for item in flat_components(f, glyf, hmtx, gname, -shift, 0, 1.0, 1.0, 0):
                lines.append("C %d %d %d %d %d %.6f %.6f %.6f %.6f" % ((gid,) + item))
        elif g.numberOfContours > 0:
            pen = CubicPen(gs)
            gs[gname].draw(pen)
            lines.append("S %d %s" % (gid, " | ".join(pen.items)))
            coords, ends, flags = g.getCoordinates(glyf)
            contours, start = [], 0
            for end in ends:
                contours.append(" ".join("%d,%d,%d" % (coords[i][0], coords[i][1], flags[i] & 1)
                                         for i in range(start, end + 1)))
                start = end + 1
            lines.append("P %d %d %s" % (gid, g.xMin - hmtx[gname][1], " | ".join(contours)))
    cmap = f["cmap"]
    seen = set()
    for pid, eid in ((3, 1), (3, 10)):
        t = cmap.getcmap(pid, eid)
        if t is None:
            continue
        for code, gname in sorted(t.cmap.items()):
            key = (code, gname)
            if key in seen:
                continue
            seen.add(key)
            lines.append("U %d %d" % (f.getGlyphID(gname), code))
    if "kern" in f:
        for sub in f["kern"].kernTables:
            for (a, b), v in sorted(sub.kernTable.items()):
                lines.append("K %d %d %d" % (f.getGlyphID(a), f.getGlyphID(b), v))
    for tag in ("fpgm", "prep"):
        if tag in f:
            lines.append("H %sHex %s" % (tag, f[tag].program.getBytecode().hex()))
    if "cvt " in f:
        lines.append("H cvtHex %s" % b"".join(v.to_bytes(2, "big", signed=True) for v in f["cvt "].values).hex())
    maxp = f["maxp"]
    for k in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
              "maxStackElements"):
        lines.append("H %s %d" % (k, getattr(maxp, k, 0)))
    if "gasp" in f:
        lines.append("H gasp %s" % ",".join("%d:%d" % kv for kv in sorted(f["gasp"].gaspRange.items())))
    for gid, gname in enumerate(order):
        g = glyf[gname]
        if g.numberOfContours != 0 and hasattr(g, "program"):
            lines.append("I %d %s" % (gid, g.program.getBytecode().hex() or "-"))
    head, hhea, post = f["head"], f["hhea"], f["post"]
    lines.append("H unitsPerEm %d" % head.unitsPerEm)
    lines.append("H fontRevision %d" % round(head.fontRevision * 65536))
    lines.append("H hheaAscender %d" % hhea.ascent)
    lines.append("H hheaDescender %d" % hhea.descent)
    lines.append("H hheaLineGap %d" % hhea.lineGap)
    lines.append("H underlinePosition %d" % post.underlinePosition)
    lines.append("H underlineThickness %d" % post.underlineThickness)
    lines.append("H italicAngle %.6f" % post.italicAngle)
    if "OS/2" in f:
        os2 = f["OS/2"]
        lines.append("H version %d" % os2.version)
        lines.append("H weightClass %d" % os2.usWeightClass)
        lines.append("H widthClass %d" % os2.usWidthClass)
        lines.append("H fsType %d" % os2.fsType)
        lines.append("H fsSelection %d" % os2.fsSelection)
        lines.append("H typoAscender %d" % os2.sTypoAscender)
        lines.append("H typoDescender %d" % os2.sTypoDescender)
        lines.append("H typoLineGap %d" % os2.sTypoLineGap)
        lines.append("H winAscent %d" % os2.usWinAscent)
        lines.append("H winDescent %d" % os2.usWinDescent)
        lines.append("H xAvgCharWidth %d" % os2.xAvgCharWidth)
        lines.append("H vendor %s" % os2.achVendID.strip())
        for k in ("sxHeight", "sCapHeight"):
            lines.append("H %s %d" % (k, getattr(os2, k, -1)))
    with open(out, "w", encoding="utf-8") as o:
        o.write("\n".join(lines) + "\n")


def members(path, out):
    """Display name and notice of each collection member, looked up as the
    open dialog does: platform 3 then 1, languages 1033, 2057, 3081, 4105,
    5129, 0; the full name, else family and style."""
    from fontTools.ttLib import TTCollection
    lines = []
    for f in TTCollection(path, lazy=True).fonts:
        name = f["name"]

        def text(nid, pid, lang):
            for rec in name.names:
                if rec.nameID == nid and rec.platformID == pid and rec.langID == lang:
                    t = rec.toUnicode()
                    if t:
                        return t
            return ""

        display = notice = ""
        for pid in (3, 1):
            for lang in (1033, 2057, 3081, 4105, 5129, 0):
                if not display:
                    full = text(4, pid, lang)
                    family = text(1, pid, lang)
                    if full:
                        display = full
                    elif family:
                        style = text(2, pid, lang)
                        display = family + (" " + style if style else "")
                if not notice:
                    notice = text(0, pid, lang)
        lines.append("D %s" % display)
        lines.append("O %s" % notice.replace("\n", " "))
    with open(out, "w", encoding="utf-8") as o:
        o.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "font":
        font(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "members":
        members(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown mode")
