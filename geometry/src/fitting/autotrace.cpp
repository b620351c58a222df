// Auto trace: the edge follower over a padded copy of the picture, the
// parity scan that finds every outer contour and hole once, and the steps
// that turn each fitted boundary into a glyph contour.
#include "kip/geometry/fitting/autotrace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/services.h"

namespace kip {

namespace {

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Combining a pixel's old edge mark with a new one (rows old, columns new).
constexpr uint8_t kCombine[4][4] = {{0, 1, 2, 3}, {1, 1, 3, 1}, {2, 3, 2, 2}, {3, 1, 2, 3}};

// The mark written at a pixel left in direction d after arriving in p:
// 1 the boundary goes up there, 2 down, 3 it turns or runs sideways.
uint8_t EdgeMark(int p, int d) {
  const bool down = d >= 1 && d <= 4;
  if (p <= 3) return down ? 2 : 3;
  return down ? 3 : 1;
}

// One trace's working store: the picture with a one-pixel paper border,
// one bit a pixel (y upwards, row 0 at the bottom), and the 2-bit marks.
class Plane {
 public:
  explicit Plane(const AutotracePicture& pic) {
    if (pic.width < 0 || pic.height < 0) RaiseFailure(-50, 0);
    w_ = int64_t{pic.width} + 2;
    h_ = int64_t{pic.height} + 2;
    if (w_ * h_ > kAutotraceMaxPixels + 4 * (w_ + h_)) RaiseFailure(kAutotraceErrTooComplex, 0);
    if (int64_t{pic.width} * pic.height > kAutotraceMaxPixels) RaiseFailure(kAutotraceErrTooComplex, 0);
    bitRow_ = (w_ + 7) / 8;
    markRow_ = (w_ + 3) / 4;
    bits_.assign(static_cast<size_t>(bitRow_ * h_), 0);
    marks_.assign(static_cast<size_t>(markRow_ * h_), 0);
    if (pic.width == 0 || pic.height == 0 || !pic.rows || pic.rowBytes <= 0) return;
    for (int64_t r = 0; r < pic.height; ++r) {
      const int64_t start = r * pic.rowBytes;
      if (start >= pic.size) break;
      const int64_t avail = std::min<int64_t>(pic.rowBytes, pic.size - start);
      const int64_t y = pic.height - r;  // plane row of picture row r
      const uint8_t* row = pic.rows + start;
      const int64_t n = std::min<int64_t>(pic.width, avail * 8);
      for (int64_t x = 0; x < n; ++x)
        if (row[x >> 3] & (0x80 >> (x & 7))) Set(x + 1, y);
    }
  }
  int64_t width() const { return w_; }
  int64_t height() const { return h_; }
  bool Ink(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
    return (bits_[static_cast<size_t>(y * bitRow_ + (x >> 3))] & (0x80 >> (x & 7))) != 0;
  }
  uint8_t Mark(int64_t x, int64_t y) const {
    const uint8_t b = marks_[static_cast<size_t>(y * markRow_ + (x >> 2))];
    return static_cast<uint8_t>((b >> (6 - 2 * (x & 3))) & 3);
  }
  void SetMark(int64_t x, int64_t y, uint8_t m) {
    uint8_t& b = marks_[static_cast<size_t>(y * markRow_ + (x >> 2))];
    const int shift = static_cast<int>(6 - 2 * (x & 3));
    b = static_cast<uint8_t>((b & ~(3 << shift)) | (m << shift));
  }

 private:
  void Set(int64_t x, int64_t y) { bits_[static_cast<size_t>(y * bitRow_ + (x >> 3))] |= 0x80 >> (x & 7); }
  int64_t w_ = 0, h_ = 0, bitRow_ = 0, markRow_ = 0;
  std::vector<uint8_t> bits_, marks_;
};

struct Follow {
  std::vector<CFitPoint> samples;
  int64_t rightmost = 0;
};

// Follows the boundary that starts at (x0, y0), the first unmarked pixel
// of its region met by the scan; hole says the region is paper.
Follow FollowEdge(Plane& plane, int64_t x0, int64_t y0, bool hole) {
  Follow f;
  f.rightmost = x0;
  auto inside = [&](int64_t x, int64_t y) { return plane.Ink(x, y) != hole; };
  int64_t x = x0, y = y0;
  int p = 1;
  for (;;) {
    int d = (p + 6) & 7;
    if (y == y0 && d >= 5) d = 0;
    int found = -1;
    for (int k = 0; k < 8; ++k) {
      const int dd = (d + k) & 7;
      if (!inside(x + kDx[dd], y + kDy[dd])) continue;
      if (hole && (dd & 1)) {
        // A hole does not slip between two ink pixels touching at a corner.
        const int next = (dd + 1) & 7;
        if (plane.Ink(x + kDx[next], y + kDy[next])) {
          ++k;
          continue;
        }
      }
      found = dd;
      break;
    }
    if (found < 0) break;  // an isolated pixel
    plane.SetMark(x, y, kCombine[plane.Mark(x, y)][EdgeMark(p, found)]);
    if (static_cast<int64_t>(f.samples.size()) >= kAutotraceMaxSamples) RaiseFailure(kAutotraceErrTooComplex, 0);
    CFitPoint s;
    s.x = static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767));
    s.y = static_cast<int16_t>(std::clamp<int64_t>(y, -32768, 32767));
    f.samples.push_back(s);
    if (y == y0) f.rightmost = std::max(f.rightmost, x);
    x += kDx[found];
    y += kDy[found];
    p = found;
    if (x == x0 && y == y0) break;
  }
  return f;
}

struct Traced {
  std::vector<int64_t> xs, ys;  // plane positions
  bool hole = false;
};

// The parity scan over the whole plane; `visit` gets each boundary.
template <class Visit>
void Scan(Plane& plane, AutotraceCancelTest cancel, void* cancelData, Visit visit) {
  uint8_t parity = 0;
  for (int64_t y = plane.height() - 1; y >= 0; --y) {
    if (cancel) {
      if (cancel(cancelData)) RaiseFailure(0, 0);
    } else {
      Progress().ProgressCheckCancel();
    }
    for (int64_t x = 0; x < plane.width(); ++x) {
      const uint8_t m = plane.Mark(x, y);
      if (m == 1) {
        ++parity;
        continue;
      }
      if (m == 2) {
        --parity;
        continue;
      }
      if (m == 3) continue;
      const bool odd = (parity & 1) != 0;
      if (plane.Ink(x, y) == odd) continue;
      Follow f = FollowEdge(plane, x, y, odd);
      visit(f, odd);
      // The start row of a boundary is passed over whole: its marks are
      // those of its top edge, which bound no run of this row.
      x = std::max(x, f.rightmost);
    }
  }
}

}  // namespace

std::vector<AutotraceBoundary> AutotraceBoundaries(const AutotracePicture& picture, AutotraceCancelTest cancel,
                                                   void* cancelData) {
  Plane plane(picture);
  std::vector<AutotraceBoundary> out;
  Scan(plane, cancel, cancelData, [&](Follow& f, bool hole) {
    if (f.samples.size() <= 2) return;
    f.samples.push_back(f.samples.front());
    out.push_back(AutotraceBoundary{std::move(f.samples), hole});
  });
  return out;
}

namespace {

bool SamePoint(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

// The follower starts a boundary on its top row, in the middle of the
// topmost flat; the fitter's extremum walks begin at the buffer's first
// sample and cannot see an extremum that straddles it, so the top of every
// bowl would go unmarked.  A closed boundary (its last sample repeats the
// first) is restarted on a sample with a diagonal step on either side,
// which lies on no flat; one without such a sample stays as it is.
void StartOnDiagonal(std::vector<CFitPoint>& s) {
  if (s.size() < 4) return;
  const size_t n = s.size() - 1;
  auto diagonal = [&](size_t from, size_t to) {
    return std::abs(s[to].x - s[from].x) == 1 && std::abs(s[to].y - s[from].y) == 1;
  };
  for (size_t k = 1; k < n; ++k) {
    if (!diagonal(k - 1, k) || !diagonal(k, k + 1)) continue;
    std::vector<CFitPoint> t(s.begin() + static_cast<std::ptrdiff_t>(k), s.begin() + static_cast<std::ptrdiff_t>(n));
    t.insert(t.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k));
    t.push_back(t.front());
    s = std::move(t);
    return;
  }
}

std::vector<PathTriple> ReadTriples(Obj contour) {
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  std::vector<PathTriple> t(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) Send<sel::PathGetTriple_t>(contour, i, &t[static_cast<size_t>(i)]);
  return t;
}

void WriteTriples(Obj contour, const std::vector<PathTriple>& t) {
  for (size_t i = 0; i < t.size(); ++i) Send<sel::PathSetTriple_t>(contour, static_cast<int32_t>(i), &t[i]);
}

// SmoothCurveTangents for the joints whose handles already turn by less
// than 30 degrees: the traced segments are fitted one by one, and a curve
// point between two of them whose handles meet at a sharper angle stands
// for a real change of direction that lining them up would bend away.
bool SmoothNearlyStraightJoints(TripleVisit* visit, void* data) {
  const PathTriple& t = visit->triple;
  const double ix = FixedToDouble(t.anchor.x - t.in.x), iy = FixedToDouble(t.anchor.y - t.in.y);
  const double ox = FixedToDouble(t.out.x - t.anchor.x), oy = FixedToDouble(t.out.y - t.anchor.y);
  const double li = std::hypot(ix, iy), lo = std::hypot(ox, oy);
  if (li == 0 || lo == 0 || (ix * ox + iy * oy) < std::cos(30.0 * 3.14159265358979 / 180) * li * lo) return false;
  return SmoothCurveTangents(visit, data);
}

}  // namespace

void AutotraceShiftCorners(Obj contour, Fixed shift) {
  std::vector<PathTriple> t = ReadTriples(contour);
  const size_t n = t.size();
  if (n < 2) return;
  const std::vector<PathTriple> old = t;
  for (size_t i = 0; i < n; ++i) {
    const PathTriple& o = old[i];
    PathPoint in = o.in, out = o.out;
    const PathPoint& a = o.anchor;
    if ((a.flags & kPointTypeMask) != kPointCurve) {
      if (SamePoint(in, a)) in = old[(i + n - 1) % n].anchor;
      if (SamePoint(out, a)) out = old[(i + 1) % n].anchor;
      const Fixed len = FixedHypot(out.x - a.x, out.y - a.y);
      if (in.x != a.x || in.y != a.y) FixedPointAlong(in.x - a.x, in.y - a.y, len, a.x, a.y, &in.x, &in.y);
    }
    const Fixed nx = in.y - out.y, ny = out.x - in.x;
    if (nx == 0 && ny == 0) continue;
    Fixed ax = a.x, ay = a.y;
    FixedPointAlong(nx, ny, shift, a.x, a.y, &ax, &ay);
    const Fixed ox = ax - a.x, oy = ay - a.y;
    t[i].anchor.x += ox, t[i].anchor.y += oy;
    t[i].in.x += ox, t[i].in.y += oy;
    t[i].out.x += ox, t[i].out.y += oy;
  }
  WriteTriples(contour, t);
}

void AutotraceSnapAxisLines(Obj contour, Fixed snap) {
  std::vector<PathTriple> t = ReadTriples(contour);
  const size_t n = t.size();
  if (n < 2) return;
  for (size_t i = 0; i < n; ++i) {
    PathTriple& a = t[i];
    PathTriple& b = t[(i + 1) % n];
    if (&a == &b || !SamePoint(a.out, a.anchor) || !SamePoint(b.in, b.anchor)) continue;
    const bool aInOn = SamePoint(a.in, a.anchor), bOutOn = SamePoint(b.out, b.anchor);
    const Fixed dx = std::abs(b.anchor.x - a.anchor.x), dy = std::abs(b.anchor.y - a.anchor.y);
    if (dx > 0 && dx <= snap) {
      const Fixed m = (a.anchor.x >> 1) + (b.anchor.x >> 1);
      a.anchor.x = a.out.x = b.anchor.x = b.in.x = m;
      if (aInOn) a.in.x = m;
      if (bOutOn) b.out.x = m;
    } else if (dy > 0 && dy <= snap) {
      const Fixed m = (a.anchor.y >> 1) + (b.anchor.y >> 1);
      a.anchor.y = a.out.y = b.anchor.y = b.in.y = m;
      if (aInOn) a.in.y = m;
      if (bOutOn) b.out.y = m;
    }
  }
  WriteTriples(contour, t);
}

CFitParams CFitScaleParams(const CFitParams& params, uint32_t scalePair) {
  CFitParams p = params;
  const int32_t num = static_cast<int32_t>(scalePair & 0xFFFF), den = static_cast<int32_t>(scalePair >> 16);
  for (int16_t* v : {&p.tolerance, &p.lineMinLength, &p.axisSlack, &p.closeDistance, &p.tangentRadius,
                     &p.mergeDistance, &p.axisRunLength}) {
    int64_t x = *v;
    if (den > 0 && num > den) x = (x * num + den / 2) / den;
    *v = static_cast<int16_t>(std::clamp<int64_t>(x, 1, 32766));
  }
  p.tolerance = static_cast<int16_t>(p.tolerance + 1);
  if (p.tangentCount < 1) p.tangentCount = 1;
  return p;
}

Obj AutotraceTrace(const AutotracePicture& picture, const CFitParams& params, uint32_t scalePair,
                   const Matrix& matrix, AutotraceCancelTest cancel, void* cancelData) {
  const int32_t num = static_cast<int32_t>(scalePair & 0xFFFF), den = static_cast<int32_t>(scalePair >> 16);
  if (num <= 0 || den <= 0) RaiseFailure(-50, 0);
  const double scale = static_cast<double>(num) / den;
  // Every sample must stay within 16 bits once scaled: checked before any
  // tracing rather than letting coordinates wrap.
  const double reach = (std::max(std::abs(static_cast<double>(picture.left)), std::abs(static_cast<double>(picture.left) + picture.width)) +
                        std::max(std::abs(static_cast<double>(picture.bottom)), std::abs(static_cast<double>(picture.bottom) + picture.height)) +
                        2.0) * scale;
  if (picture.width > 0 && picture.height > 0 && reach > 32000.0) RaiseFailure(kAutotraceErrTooComplex, 0);
  const int16_t grain = static_cast<int16_t>(std::clamp<long>(std::lround(scale), 1, 4096));
  CFitParams fit = params;
  fit.smoothInput = 0;
  const std::vector<AutotraceBoundary> bounds = AutotraceBoundaries(picture, cancel, cancelData);
  Obj result = nullptr;
  Obj path = nullptr;
  try {
    for (const AutotraceBoundary& b : bounds) {
      std::vector<CFitPoint> s = b.samples;
      StartOnDiagonal(s);
      // Holes run the other way round, so that the filled area is the ink
      // under the non-zero rule.
      if (b.hole) std::reverse(s.begin(), s.end());
      for (CFitPoint& q : s) {
        // The plane has a one-pixel border; a sample stands for its pixel's
        // centre.
        const double x = (q.x - 1 + picture.left + 0.5) * scale;
        const double y = (q.y - 1 + picture.bottom + 0.5) * scale;
        q.x = static_cast<int16_t>(std::lround(x));
        q.y = static_cast<int16_t>(std::lround(y));
        q.mark = kCFitPlain;
        q.angle = 0;
        q.pressure = 0;
      }
      CFitPoint* data = s.data();
      path = CFitPath(&fit, &data, 0, nullptr, grain, static_cast<int32_t>(s.size()));
      if (!path) continue;
      if (Send<sel::PathCountTriples_t>(path) < 2) {
        ObjectFree(path);
        path = nullptr;
        continue;
      }
      // Traced on pixel centres: half a pixel outwards is the ink's edge.
      const Fixed half = DoubleToFixed(scale / 2.0);
      AutotraceShiftCorners(path, b.hole ? -half : half);
      AutotraceSnapAxisLines(path, 4 * kFixedOne);
      Send<sel::PathTripleForAll_t>(path, &SmoothNearlyStraightJoints, nullptr);
      if (!matrix.isIdentity()) Send<sel::Transform_t>(path, &matrix);
      if (!result) result = NewCompPathObject();
      CompPathAppend(result, path);
      path = nullptr;
    }
  } catch (...) {
    if (path) ObjectFree(path);
    if (result) ObjectFree(result);
    throw;
  }
  return result;
}

bool AutotraceBitmap(Obj bitmap, const CFitParams& params, Obj outline, uint32_t scalePair, const Matrix& matrix,
                     AutotraceCancelTest cancel, void* cancelData) {
  if (!bitmap || !outline) RaiseFailure(-50, 0);
  const BitmapLayout l = BitmapGetLayout(bitmap);
  const int64_t width = l.width, height = l.height;
  if (width <= 0 || height <= 0) return false;
  const int32_t left = l.left, bottom = static_cast<int32_t>(l.top - height + 1);
  if (width * height > kAutotraceMaxPixels) RaiseFailure(kAutotraceErrTooComplex, 0);
  // The tracer's own plain copy of the rows (a packed bitmap reads through
  // the model's unpacking, pixel by pixel).
  const int32_t rowBytes = static_cast<int32_t>((width + 7) / 8);
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * height), 0);
  for (int64_t rr = 0; rr < height; ++rr) {
    const int32_t y = static_cast<int32_t>(bottom + height - 1 - rr);
    for (int64_t x = 0; x < width; ++x)
      if (BitmapPixelAt(bitmap, static_cast<int32_t>(left + x), y))
        rows[static_cast<size_t>(rr * rowBytes + (x >> 3))] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  AutotracePicture pic;
  pic.width = static_cast<int32_t>(width);
  pic.height = static_cast<int32_t>(height);
  pic.rowBytes = rowBytes;
  pic.rows = rows.data();
  pic.size = static_cast<int64_t>(rows.size());
  pic.left = left;
  pic.bottom = bottom;
  Matrix m = BMGetMatrix(bitmap);
  MatrixConcat(matrix, &m);
  Obj traced = AutotraceTrace(pic, params, scalePair, m, cancel, cancelData);
  if (!traced) return false;
  PathListAddPaths(outline, traced);
  return true;
}

}  // namespace kip
