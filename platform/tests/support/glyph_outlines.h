// Test-only access to real glyphs through FreeType: outlines in font units
// (quadratic pieces raised to cubics) and FreeType's own unhinted renders,
// the oracle of the port's fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/platform/path.h"

class QImage;

namespace kip::testing {

// One outline element in font units; a cubic has three points, a line and a
// move one; close has none.
struct GlyphElement {
  enum Kind { Move, Line, Curve, Close } kind;
  double x[3];
  double y[3];
};

// Where an outline goes: the port's current path (PortMoveTo and the rest)
// or an MPath.
struct PortPathSink : PathSink {
  void Move(Fixed x, Fixed y) override;
  void Line(Fixed x, Fixed y) override;
  void Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override;
  void Close() override;
};
struct MPathSink : PathSink {
  Obj path;
  explicit MPathSink(Obj p) : path(p) {}
  void Move(Fixed x, Fixed y) override;
  void Line(Fixed x, Fixed y) override;
  void Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override;
  void Close() override;
};

// Sends an outline to a sink with every point at (x * scale + dx,
// y * scale + dy), or with y at flipHeight - (y * scale + dy) when
// flipHeight is not 0 (device pixels, y down).
void SendOutline(const std::vector<GlyphElement>& outline, PathSink* sink, double scale = 1, double dx = 0,
                 double dy = 0, double flipHeight = 0);

class GlyphFont {
 public:
  explicit GlyphFont(const std::string& path);
  ~GlyphFont();
  GlyphFont(const GlyphFont&) = delete;
  GlyphFont& operator=(const GlyphFont&) = delete;

  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const;
  int UnitsPerEm() const;
  // The glyph of a character through the font's cmap; 0 when it has none.
  int CharIndex(char32_t c) const;
  // The outline of glyph gid, unhinted and unscaled; false when FreeType
  // cannot load it.
  bool Outline(int gid, std::vector<GlyphElement>* out);
  // FreeType's render of the same outline scaled by `scale` and moved by
  // (dx, dy) pixels, y up, into a width x height raster (rows from the top):
  // 0..255 coverage for grey, 0 or 255 for mono; evenOdd sets the outline's
  // even-odd fill flag.
  bool Render(int gid, double scale, double dx, double dy, int width, int height, bool mono,
              std::vector<uint8_t>* out, bool evenOdd = false);
  // The glyph of a character (0 for none) and a glyph's advance in font units.
  int GlyphIndex(char32_t c) const;
  int Advance(int gid);

 private:
  void* library_ = nullptr;
  void* face_ = nullptr;
};

// A fill against a reference render of the same w x h pixels (row by row,
// nonzero is ink): the pixels outside a one-pixel band around the
// reference's edges (a pixel whose eight neighbours all equal it), how many
// of those the fill gets wrong, and the reference's ink.  Built optimised
// with the support code: the glyph comparisons visit every pixel of
// thousands of glyphs.
struct OffEdgeAgreement {
  int64_t outside = 0, misses = 0, ink = 0;
};
OffEdgeAgreement CompareOffTheEdgeBand(const std::vector<uint8_t>& fill, const std::vector<uint8_t>& reference, int w,
                                       int h);

// The coverage 0..255 (255 less the red channel) of the w x h pixels of an
// image from its left edge and row `top` down, row by row.
std::vector<uint8_t> CoverageBlock(const QImage& image, int top, int w, int h);

// A smoothed fill's coverage against a reference's: the reference's ink
// (the sum of its coverage) and the sum of the differences.
struct CoverageDifference {
  double ink = 0, diff = 0;
};
CoverageDifference CompareCoverage(const std::vector<uint8_t>& fill, const std::vector<uint8_t>& reference);

// A whole-pixel fill (255 ink, 0 paper) against a mono reference (nonzero
// ink) of w x h pixels: the grey pixels of the fill, and the pixels where
// the two differ away from both renders' edges (neither has ink and paper
// among the pixel and its eight neighbours).
int WholePixelMissesOffTheEdges(const std::vector<uint8_t>& fill, const std::vector<uint8_t>& reference, int w, int h);

}  // namespace kip::testing
