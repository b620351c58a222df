// FreeType's grey coverage of a glyph's exact area, for comparing two fonts
// that draw the same shapes with different kinds of curves.
//
// FreeType's filler cuts a cubic into lines only until they lie within
// about a tenth of a pixel of it, a quadratic much closer.  At 64 ppem that
// alone costs a thin glyph up to four percent of its ink between a TrueType
// font and the same outlines written as PostScript cubics (a combining
// ring, a line-art star), more than any generation loses.  Here every curve
// is cut into lines within 1/128 pixel first, computed from the unscaled
// outline in floating point (implied on-curve points included), so both
// kinds of curve give the pixels of the shape itself.
//
// The including test links FreeType.  Everything here but InkIoU (in the
// test support library) has internal linkage, so each test file runs its
// own compiled copy: the whole-font tests, built optimised, would otherwise
// share the unoptimised, instrumented copy of a batch linked before them.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kip::testing {
namespace {

namespace area_detail {

// The outline is first scaled to 1/kFine of a 26.6 unit, so that implied
// points and curve pieces lose nothing to FreeType's integer coordinates.
constexpr double kFine = 256;

struct Flattener {
  std::vector<FT_Vector> points;
  std::vector<short> ends;
  double tolerance = 64.0 * kFine / 128;  // 1/128 pixel, in fine units
  double x = 0, y = 0;
  bool open = false;

  void Close() {
    if (!open) return;
    const size_t first = ends.empty() ? 0 : static_cast<size_t>(ends.back()) + 1;
    // The decomposition ends each contour on its start point.
    if (points.size() > first + 1 && points.back().x == points[first].x && points.back().y == points[first].y)
      points.pop_back();
    if (points.size() > first) ends.push_back(static_cast<short>(points.size() - 1));
    open = false;
  }
  void Emit(double px, double py) {
    points.push_back(FT_Vector{std::lround(px / kFine), std::lround(py / kFine)});
    x = px;
    y = py;
  }
  // Lines enough that each lies within the tolerance of the curve: a
  // piece's distance from its chord is at most a quarter of the second
  // difference of the controls (quadratic), or three quarters of the
  // larger one (cubic), over the square of the count.
  int Pieces(double secondDifference, double factor) const {
    const double n = std::ceil(std::sqrt(factor * secondDifference / tolerance));
    return static_cast<int>(std::clamp(n, 1.0, 64.0));
  }

  static int MoveTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->Close();
    f->open = true;
    f->Emit(double(to->x), double(to->y));
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    static_cast<Flattener*>(user)->Emit(double(to->x), double(to->y));
    return 0;
  }
  static int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const double x0 = f->x, y0 = f->y, x1 = double(c->x), y1 = double(c->y), x2 = double(to->x), y2 = double(to->y);
    const int n = f->Pieces(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2), 0.25);
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      f->Emit(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
    }
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const double x0 = f->x, y0 = f->y, x1 = double(c1->x), y1 = double(c1->y), x2 = double(c2->x),
                 y2 = double(c2->y), x3 = double(to->x), y3 = double(to->y);
    const double d = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2), std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    const int n = f->Pieces(d, 0.75);
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      f->Emit(u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
              u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3);
    }
    return 0;
  }
};

}  // namespace area_detail

// An unscaled outline (font units; it is changed) scaled by `scale`
// pixels per unit with the glyph origin at (ox, oy) pixels from the left
// and bottom of a w x h box (row 0 at the top): unhinted grey coverage.
inline std::vector<uint8_t> RenderOutlineArea(FT_Library library, FT_Outline* outline, double scale, double ox,
                                              double oy, int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  using area_detail::kFine;
  const auto k = static_cast<FT_Fixed>(std::lround(scale * 64 * kFine * 65536));
  FT_Matrix m{k, 0, 0, k};
  FT_Outline_Transform(outline, &m);
  FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround(ox * 64 * kFine)),
                       static_cast<FT_Pos>(std::lround(oy * 64 * kFine)));
  area_detail::Flattener lines;
  FT_Outline_Funcs funcs{};
  funcs.move_to = &area_detail::Flattener::MoveTo;
  funcs.line_to = &area_detail::Flattener::LineTo;
  funcs.conic_to = &area_detail::Flattener::ConicTo;
  funcs.cubic_to = &area_detail::Flattener::CubicTo;
  // A glyph with very many curves takes a coarser tolerance rather than
  // pass FreeType's 32,767 points.
  for (;;) {
    lines.points.clear();
    lines.ends.clear();
    lines.open = false;
    if (FT_Outline_Decompose(outline, &funcs, &lines) != 0) return pixels;
    lines.Close();
    if (lines.points.size() <= 32767) break;
    lines.tolerance *= 4;
  }
  if (lines.points.empty()) return pixels;
  std::vector<char> tags(lines.points.size(), FT_CURVE_TAG_ON);
  FT_Outline flat{};
  flat.n_points = static_cast<short>(lines.points.size());
  flat.n_contours = static_cast<short>(lines.ends.size());
  flat.points = lines.points.data();
  flat.tags = tags.data();
  flat.contours = lines.ends.data();
  flat.flags = outline->flags & FT_OUTLINE_EVEN_ODD_FILL;
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(h);
  bitmap.width = static_cast<unsigned>(w);
  bitmap.pitch = w;
  bitmap.buffer = pixels.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bitmap;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(library, &flat, &params);
  return pixels;
}

// A font file's glyphs as exact areas (see RenderOutlineArea).
class FreeTypeArea {
 public:
  explicit FreeTypeArea(const std::string& path, int member = 0) {
    if (FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, path.c_str(), member, &face_) != 0) face_ = nullptr;
  }
  ~FreeTypeArea() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  FreeTypeArea(const FreeTypeArea&) = delete;
  FreeTypeArea& operator=(const FreeTypeArea&) = delete;
  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const { return face_ ? static_cast<int>(face_->num_glyphs) : 0; }
  int UnitsPerEm() const { return face_ ? face_->units_per_EM : 0; }
  // The glyph's name ("" without one).
  std::string GlyphName(int index) const {
    char name[256] = {};
    if (!face_ || !FT_HAS_GLYPH_NAMES(face_) || FT_Get_Glyph_Name(face_, static_cast<FT_UInt>(index), name, sizeof name))
      return "";
    return name;
  }
  // The glyph the font's character map gives a character code (0: none).
  int GlyphOf(unsigned long code) const { return face_ ? static_cast<int>(FT_Get_Char_Index(face_, code)) : 0; }
  // Glyph `index` as RenderOutlineArea draws it; empty pixels when it has
  // no outline.
  std::vector<uint8_t> Render(int index, double scale, double ox, double oy, int w, int h) {
    if (!face_ || FT_Load_Glyph(face_, static_cast<FT_UInt>(index), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      return std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    return RenderOutlineArea(library_, &face_->glyph->outline, scale, ox, oy, w, h);
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

// Coverage IoU of two renderings of one box: the sum of the smaller over
// the sum of the larger coverage of each pixel (1 when both are empty).
// Compiled once, optimised, in the test support library: the unoptimised
// test files compare hundreds of thousands of pixels per glyph with it.
double InkIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace kip::testing
