// Test-only access to real glyphs through FreeType: outlines in font units
// (quadratic pieces raised to cubics) and FreeType's own unhinted renders,
// the oracle of the port's fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/platform/path.h"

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

}  // namespace kip::testing
