"""Oracles of the EPS import: fontTools' outlines of the source glyphs and
FontForge's reading of the exported files.

Usage:
  eps_import_oracle.py pen FONT TEXT OUT
      For each character of TEXT (UTF-8) one "G u xMin yMin xMax yMax" line
      (fontTools' BoundsPen box of the glyph, font units), then one
      "C x y x y ..." line per contour: points along its segments as the
      glyph draws them (the pen protocol's quadratic and cubic pieces, 32
      points a piece), from the start point back to it.
  eps_import_oracle.py ff EPS... OUT
      For each file one "F n" line: the contours of more than one point
      FontForge's importOutlines leaves in a glyph ("F -" when FontForge
      cannot read the file).
"""
import sys


def pen(font_path, text, out_path):
    from fontTools.pens.basePen import BasePen
    from fontTools.pens.boundsPen import BoundsPen
    from fontTools.ttLib import TTFont

    steps = 32

    class SamplingPen(BasePen):
        """Points along every segment, steps a segment, the start first."""

        def __init__(self, glyph_set):
            super().__init__(glyph_set)
            self.contours = []

        def _moveTo(self, p):
            self.contours.append([p])

        def _lineTo(self, p):
            self.contours[-1].append(p)

        def _curveToOne(self, p1, p2, p3):
            p0 = self._getCurrentPoint()
            for i in range(1, steps + 1):
                t = i / steps
                u = 1 - t
                self.contours[-1].append(tuple(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d
                                               for a, b, c, d in zip(p0, p1, p2, p3)))

        def _qCurveToOne(self, p1, p2):
            p0 = self._getCurrentPoint()
            for i in range(1, steps + 1):
                t = i / steps
                u = 1 - t
                self.contours[-1].append(tuple(u * u * a + 2 * u * t * b + t * t * c for a, b, c in zip(p0, p1, p2)))

        def _closePath(self):
            start = self.contours[-1][0]
            if self.contours[-1][-1] != start:
                self.contours[-1].append(start)

    font = TTFont(font_path)
    gs = font.getGlyphSet()
    cmap = font.getBestCmap()
    lines = []
    for ch in text:
        name = cmap[ord(ch)]
        bounds = BoundsPen(gs)
        gs[name].draw(bounds)
        lines.append("G %d %r %r %r %r" % ((ord(ch),) + tuple(float(v) for v in bounds.bounds)))
        sampler = SamplingPen(gs)
        gs[name].draw(sampler)
        for contour in sampler.contours:
            lines.append("C " + " ".join("%r %r" % (float(x), float(y)) for x, y in contour))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


def ff(out_path, files):
    import fontforge

    lines = []
    for path in files:
        font = fontforge.font()
        glyph = font.createChar(0xE000)
        try:
            glyph.importOutlines(path)
            # Lone movetos (the export's origin and advance markers) leave
            # one-point contours, which are no outline.
            lines.append("F %d" % sum(1 for c in glyph.foreground if len(c) > 1))
        except Exception:
            lines.append("F -")
        font.close()
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "pen":
        pen(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        ff(sys.argv[-1], sys.argv[2:-1])
