// FreeType outlines and renders for the drawing tests.
#include "support/glyph_outlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/platform/port.h"

#include <QImage>

namespace kip::testing {

namespace {
// The font keeps its FreeType handles as void pointers, so the header needs no FreeType includes;
// this restores the type.
FT_Face Face(void* f) { return static_cast<FT_Face>(f); }

// State carried through one FT_Outline_Decompose call: the list being filled, the current point,
// which a conic needs as its start, and whether a contour has begun and still lacks its Close.
struct Walk {
  std::vector<GlyphElement>* out;
  double cx = 0, cy = 0;
  bool open = false;
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  // FreeType reports no end of contour, so the next move closes the previous one. The last contour
  // has no following move and is closed in Outline.
  if (w->open) w->out->push_back({GlyphElement::Close, {}, {}});
  w->out->push_back({GlyphElement::Move, {double(to->x)}, {double(to->y)}});
  w->cx = to->x;
  w->cy = to->y;
  w->open = true;
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->out->push_back({GlyphElement::Line, {double(to->x)}, {double(to->y)}});
  w->cx = to->x;
  w->cy = to->y;
  return 0;
}
// On one axis, a start of 0, a control of 30 and an end of 60 give cubic controls 20 and 40. This
// relies on every callback leaving cx, cy at its end point.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  // A quadratic raised to a cubic: controls two thirds of the way to c.
  GlyphElement e{GlyphElement::Curve,
                 {w->cx + 2.0 / 3 * (c->x - w->cx), to->x + 2.0 / 3 * (c->x - to->x), double(to->x)},
                 {w->cy + 2.0 / 3 * (c->y - w->cy), to->y + 2.0 / 3 * (c->y - to->y), double(to->y)}};
  w->out->push_back(e);
  w->cx = to->x;
  w->cy = to->y;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->out->push_back({GlyphElement::Curve,
                     {double(c1->x), double(c2->x), double(to->x)},
                     {double(c1->y), double(c2->y), double(to->y)}});
  w->cx = to->x;
  w->cy = to->y;
  return 0;
}
}  // namespace

void PortPathSink::Move(Fixed x, Fixed y) { PortMoveTo(x, y); }
void PortPathSink::Line(Fixed x, Fixed y) { PortLineTo(x, y); }
void PortPathSink::Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  PortCurveTo(x1, y1, x2, y2, x3, y3);
}
void PortPathSink::Close() { PortClosePath(); }

// The sink takes no reference to the path it was given, so the path must outlive it.
void MPathSink::Move(Fixed x, Fixed y) { Send<sel::MPathMove_t>(path, x, y); }
void MPathSink::Line(Fixed x, Fixed y) { Send<sel::MPathLine_t>(path, x, y); }
void MPathSink::Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  Send<sel::MPathCurve_t>(path, x1, y1, x2, y2, x3, y3);
}
void MPathSink::Close() { Send<sel::MPathClose_t>(path); }

void SendOutline(const std::vector<GlyphElement>& outline, PathSink* sink, double scale, double dx, double dy,
                 double flipHeight) {
  const auto X = [&](double v) { return DoubleToFixed(v * scale + dx); };
  // The flip comes after scale and offset: v = 100, scale 0.5, dy 10 and flipHeight 200 give 60,
  // then 140. Zero means no flip.
  const auto Y = [&](double v) {
    const double y = v * scale + dy;
    return DoubleToFixed(flipHeight != 0 ? flipHeight - y : y);
  };
  for (const GlyphElement& e : outline) {
    switch (e.kind) {
      case GlyphElement::Move: sink->Move(X(e.x[0]), Y(e.y[0])); break;
      case GlyphElement::Line: sink->Line(X(e.x[0]), Y(e.y[0])); break;
      case GlyphElement::Curve: sink->Curve(X(e.x[0]), Y(e.y[0]), X(e.x[1]), Y(e.y[1]), X(e.x[2]), Y(e.y[2])); break;
      case GlyphElement::Close: sink->Close(); break;
    }
  }
}

GlyphFont::GlyphFont(const std::string& path) {
  FT_Library lib;
  // FreeType calls return nonzero on error. A failure here or below leaves face_ null, which ok()
  // reports and the other methods check before using the face.
  if (FT_Init_FreeType(&lib)) return;
  library_ = lib;
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), 0, &face)) return;
  face_ = face;
}

GlyphFont::~GlyphFont() {
  // The face goes first: FT_Done_FreeType also destroys the library's remaining faces, so the
  // reverse order would free this one twice.
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int GlyphFont::GlyphCount() const { return face_ ? static_cast<int>(Face(face_)->num_glyphs) : 0; }
int GlyphFont::UnitsPerEm() const { return face_ ? Face(face_)->units_per_EM : 0; }
int GlyphFont::CharIndex(char32_t c) const {
  return face_ ? static_cast<int>(FT_Get_Char_Index(Face(face_), static_cast<FT_ULong>(c))) : 0;
}

bool GlyphFont::Outline(int gid, std::vector<GlyphElement>* out) {
  // A glyph that fails to load leaves the list empty. A glyph without contours, such as a space,
  // also leaves it empty but answers true.
  out->clear();
  if (!face_ || FT_Load_Glyph(Face(face_), gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    return false;
  // Zeroed shift and delta make FreeType pass the coordinates through unchanged, in font units.
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  Walk w{out};
  if (FT_Outline_Decompose(&Face(face_)->glyph->outline, &funcs, &w)) return false;
  if (w.open) out->push_back({GlyphElement::Close, {}, {}});
  return true;
}

int GlyphFont::GlyphIndex(char32_t c) const { return face_ ? static_cast<int>(FT_Get_Char_Index(Face(face_), c)) : 0; }

int GlyphFont::Advance(int gid) {
  if (!face_ || FT_Load_Glyph(Face(face_), gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0;
  // With FT_LOAD_NO_SCALE the advance is in font units, not 26.6 pixels. The answer 0 can mean a
  // failed load as well as a glyph of no width.
  return static_cast<int>(Face(face_)->glyph->advance.x);
}

bool GlyphFont::Render(int gid, double scale, double dx, double dy, int width, int height, bool mono,
                       std::vector<uint8_t>* out, bool evenOdd) {
  // The face has one glyph slot, and the scaling below overwrites its points. Loading afresh on
  // each call keeps a second render from scaling them twice.
  if (!face_ || FT_Load_Glyph(Face(face_), gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    return false;
  FT_Outline& o = Face(face_)->glyph->outline;
  if (evenOdd) o.flags |= FT_OUTLINE_EVEN_ODD_FILL;
  // Font units to 26.6 pixels, in place.
  for (int i = 0; i < o.n_points; ++i) {
    // For example, x = 1000 with scale 0.01 and dx 0.5 is 10.5 pixels, stored as 672.
    o.points[i].x = std::lround((o.points[i].x * scale + dx) * 64);
    o.points[i].y = std::lround((o.points[i].y * scale + dy) * 64);
  }
  // Mono rows pack eight pixels to a byte and are padded to two bytes: 16 pixels take 2 bytes, 17
  // take 4. Grey rows take one byte per pixel.
  const int pitch = mono ? (width + 15) / 16 * 2 : width;
  // FreeType draws into the caller's bitmap without clearing it, so it must start as all paper.
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * height, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(height);
  bitmap.width = static_cast<unsigned>(width);
  // A positive pitch puts the top row first in the buffer, although the outline's y runs up.
  bitmap.pitch = pitch;
  bitmap.buffer = buffer.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(static_cast<FT_Library>(library_), &o, &bitmap)) return false;
  out->assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Mono bits run from the high bit down: x = 10 is bit 5 of byte 1. Both modes come out as
      // one byte per pixel with the padding dropped.
      const uint8_t* row = buffer.data() + static_cast<size_t>(y) * pitch;
      (*out)[static_cast<size_t>(y) * width + x] = mono ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0) : row[x];
    }
  return true;
}

OffEdgeAgreement CompareOffTheEdgeBand(const std::vector<uint8_t>& fill, const std::vector<uint8_t>& reference, int w,
                                       int h) {
  OffEdgeAgreement a;
  // Sizes that do not fit return all zeros, so nothing was compared when outside is 0.
  if (w <= 0 || h <= 0 || reference.size() < static_cast<size_t>(w) * h || fill.size() < reference.size()) return a;
  const auto at = [&](int x, int y) { return reference[static_cast<size_t>(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t here = at(x, y);
      // Ink is counted before the band is skipped, so it includes edge pixels.
      a.ink += here != 0;
      bool edge = false;
      // The window is clamped to the raster, so the border itself makes no edge; a corner pixel is
      // judged by three neighbours.
      for (int v = std::max(0, y - 1); v <= std::min(h - 1, y + 1) && !edge; ++v)
        for (int u = std::max(0, x - 1); u <= std::min(w - 1, x + 1); ++u) edge |= at(u, v) != here;
      if (edge) continue;
      ++a.outside;
      // Values are compared exactly, so ink of a different nonzero value is a miss.
      a.misses += fill[static_cast<size_t>(y) * w + x] != here;
    }
  return a;
}

std::vector<uint8_t> CoverageBlock(const QImage& image, int top, int w, int h) {
  std::vector<uint8_t> out;
  // A block that does not fit inside the image gives an empty vector rather than a clipped one.
  if (w <= 0 || h <= 0 || top < 0 || w > image.width() || top + h > image.height()) return out;
  out.resize(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row) {
    // Reading the row as QRgb requires an image format with 32-bit pixels.
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(top + row));
    for (int x = 0; x < w; ++x) out[static_cast<size_t>(row) * w + x] = static_cast<uint8_t>(255 - qRed(line[x]));
  }
  return out;
}

CoverageDifference CompareCoverage(const std::vector<uint8_t>& fill, const std::vector<uint8_t>& reference) {
  CoverageDifference d;
  // Only the length both have is compared; a tail in either adds nothing to ink or diff.
  for (size_t i = 0; i < reference.size() && i < fill.size(); ++i) {
    d.ink += reference[i];
    d.diff += std::abs(int(fill[i]) - int(reference[i]));
  }
  return d;
}

int WholePixelMissesOffTheEdges(const std::vector<uint8_t>& fill, const std::vector<uint8_t>& reference, int w, int h) {
  if (w <= 0 || h <= 0 || reference.size() < static_cast<size_t>(w) * h || fill.size() < reference.size()) return 0;
  const auto ink = [&](int x, int row) { return reference[static_cast<size_t>(row) * w + x] != 0; };
  const auto ours = [&](int x, int row) { return fill[static_cast<size_t>(row) * w + x]; };
  int misses = 0;
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      const bool oursInk = ours(x, row) == 255;
      // Grey counts wherever it lies, even on an edge, and is then compared below as paper.
      if (ours(x, row) != 0 && !oursInk) ++misses;  // never grey
      if (oursInk == ink(x, row)) continue;
      // The Near flags describe the reference around this pixel, the Around flags the fill.
      bool inkNear = false, paperNear = false, inkAround = false, paperAround = false;
      for (int v = std::max(0, row - 1); v <= std::min(h - 1, row + 1); ++v)
        for (int u = std::max(0, x - 1); u <= std::min(w - 1, x + 1); ++u) {
          (ink(u, v) ? inkNear : paperNear) = true;
          (ours(u, v) == 255 ? inkAround : paperAround) = true;
        }
      // An edge in either render excuses a difference. If the reference has ink in columns 0 to 4
      // and the fill in 0 to 7, then away from the top and bottom edges column 5 is excused by the
      // reference's edge, column 7 by the fill's, and only column 6 is a miss.
      if (inkAround && paperAround) continue;
      if (!(inkNear && paperNear)) ++misses;
    }
  return misses;
}

}  // namespace kip::testing
