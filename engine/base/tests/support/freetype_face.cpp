/*
 * Gives tests FreeType's own reading of a glyph next to geometry computed separately from the same
 * points. One path copies the outline as integers and turns it into segments or contour nodes,
 * rounding implied midpoints; the other keeps doubles, and its segments feed the crossing and
 * distance calculations, which need no face. Two further calls use FreeType's rasterizers, one for
 * a monochrome bitmap and one for the x range at a height. The face has a single glyph slot that
 * each load overwrites, so a result is copied out before the next load. Null handles after a
 * failed open make the loading calls return false.
 */
#include "freetype_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace eng::testsupport {
namespace {

FT_Library Lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face Face(void* p) { return static_cast<FT_Face>(p); }

// Unscaled loading also keeps outlines independent of the pixel size that RenderMono leaves set on
// the face.
constexpr int kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Pixels per font unit of the scanline raster: fine in y, so that the one
// row sampled is a thin band, and fine enough in x.
constexpr long kScaleX = 16;
// At this scale row 0 is 1/64 of a font unit high.
constexpr long kScaleY = 64;

// The covered pixels run from minX up to but not including maxX; both mean nothing until any is
// set.
struct SpanRange {
  bool any = false;
  int minX = 0;
  int maxX = 0;
};

void CollectSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* r = static_cast<SpanRange*>(user);
  if (y != 0) return;
  for (int i = 0; i < count; ++i) {
    // A span without coverage would widen the range although no ink lies there.
    if (spans[i].coverage == 0) continue;
    const int x0 = spans[i].x;
    const int x1 = spans[i].x + spans[i].len;
    if (!r->any) {
      r->any = true;
      r->minX = x0;
      r->maxX = x1;
    } else {
      r->minX = std::min(r->minX, x0);
      r->maxX = std::max(r->maxX, x1);
    }
  }
}

struct P {
  double x;
  double y;
};

P Lerp(const P& a, const P& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Both ends count, so a corner lying exactly at y is reported by each line that meets there. The
// line (0,0) to (10,20) at y = 5 gives 0 + 10 * 5 / 20 = 2.5.
void LineCrossings(const P& a, const P& b, double y, std::vector<double>* xs) {
  // A level line is handled first because the formula below would divide by zero; lying on y, it
  // reports its two ends.
  if (a.y == b.y) {
    if (a.y == y) {
      xs->push_back(a.x);
      xs->push_back(b.x);
    }
    return;
  }
  if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) return;
  xs->push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
}

// Roots of a t^2 + b t + c in [0, 1].
void UnitRoots(double a, double b, double c, std::vector<double>* ts) {
  // A leading coefficient this small is taken as zero and the equation solved as linear, which
  // avoids dividing by almost nothing. With b that small too, no root is added.
  constexpr double kEps = 1e-12;
  if (std::fabs(a) < kEps) {
    if (std::fabs(b) > kEps) ts->push_back(-c / b);
  } else {
    const double d = b * b - 4 * a * c;
    // A double root (d equal to 0) is added twice. The callers discard roots outside the curve's
    // range.
    if (d >= 0) {
      const double s = std::sqrt(d);
      ts->push_back((-b - s) / (2 * a));
      ts->push_back((-b + s) / (2 * a));
    }
  }
}

// Weights the four points with the Bernstein polynomials, which sum to 1 for each t.
P Cubic(const P p[4], double t) {
  const double s = 1 - t;
  const double w0 = s * s * s, w1 = 3 * t * s * s, w2 = 3 * t * t * s, w3 = t * t * t;
  return {w0 * p[0].x + w1 * p[1].x + w2 * p[2].x + w3 * p[3].x, w0 * p[0].y + w1 * p[1].y + w2 * p[2].y + w3 * p[3].y};
}

void QuadCrossings(const P p[3], double y, std::vector<double>* xs) {
  // With three equal heights both leading coefficients vanish and UnitRoots would find nothing, so
  // a flat curve is treated as the line between its ends.
  if (p[0].y == p[1].y && p[1].y == p[2].y) {
    LineCrossings(p[0], p[2], y, xs);
    return;
  }
  std::vector<double> ts;
  // These are the coefficients of the curve's height minus y. For heights 0, 100, 0 and y = 32
  // they are -200, 200 and -32, with roots 0.8 and 0.2.
  UnitRoots(p[0].y - 2 * p[1].y + p[2].y, 2 * (p[1].y - p[0].y), p[0].y - y, &ts);
  for (double t : ts) {
    // The small tolerance keeps a crossing at an end of the curve that rounding pushed just
    // outside; clamping then puts it back on the end.
    if (t < -1e-9 || t > 1 + 1e-9) continue;
    t = std::clamp(t, 0.0, 1.0);
    const double s = 1 - t;
    xs->push_back(s * s * p[0].x + 2 * t * s * p[1].x + t * t * p[2].x);
  }
}

void CubicCrossings(const P p[4], double y, std::vector<double>* xs) {
  // Monotone pieces in y between the roots of dy/dt, then bisection.
  const double a = -p[0].y + 3 * p[1].y - 3 * p[2].y + p[3].y;
  // a, b and c are dy/dt divided by 3, which leaves the roots unchanged. Heights 0, 30, 30, 0 give
  // 0, -60 and 30, so the turning point is at t = 0.5.
  const double b = 2 * (p[0].y - 2 * p[1].y + p[2].y);
  const double c = p[1].y - p[0].y;
  std::vector<double> cuts = {0.0, 1.0};
  std::vector<double> ts;
  UnitRoots(a, b, c, &ts);
  for (double t : ts) {
    if (t > 0 && t < 1) cuts.push_back(t);
  }
  std::sort(cuts.begin(), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    double lo = cuts[i], hi = cuts[i + 1];
    double ylo = Cubic(p, lo).y - y, yhi = Cubic(p, hi).y - y;
    if (ylo == 0) xs->push_back(Cubic(p, lo).x);
    // Each piece reports a zero at its lower end and only the last piece one at its upper end, so
    // a turning point lying exactly on y is not counted by both neighbours.
    if (i + 2 == cuts.size() && yhi == 0) xs->push_back(Cubic(p, hi).x);
    // Equal signs at both ends mean no crossing, because the height does not turn within a piece.
    if (ylo == 0 || yhi == 0 || (ylo < 0) == (yhi < 0)) continue;
    // Each round keeps the half whose ends differ in sign. Eighty halvings exceed the 53
    // significant bits of a double.
    for (int k = 0; k < 80; ++k) {
      const double mid = (lo + hi) / 2;
      const double ym = Cubic(p, mid).y - y;
      if ((ym < 0) == (ylo < 0)) {
        lo = mid;
        ylo = ym;
      } else {
        hi = mid;
      }
    }
    xs->push_back(Cubic(p, (lo + hi) / 2).x);
  }
}

// Evaluates a line, quadratic or cubic according to its point count; t runs from 0 at the first
// point to 1 at the last.
P SegmentAt(const FreeTypeFace::Segment& s, double t) {
  const double u = 1 - t;
  if (s.points == 2) return {u * s.x[0] + t * s.x[1], u * s.y[0] + t * s.y[1]};
  if (s.points == 3) {
    return {u * u * s.x[0] + 2 * t * u * s.x[1] + t * t * s.x[2], u * u * s.y[0] + 2 * t * u * s.y[1] + t * t * s.y[2]};
  }
  const P q[4] = {{s.x[0], s.y[0]}, {s.x[1], s.y[1]}, {s.x[2], s.y[2]}, {s.x[3], s.y[3]}};
  return Cubic(q, t);
}

}  // namespace

FreeTypeFace::FreeTypeFace(const std::string& path, int faceIndex) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), faceIndex, &face) == 0) face_ = face;
}

FreeTypeFace::~FreeTypeFace() {
  // The face must go before the library, which would otherwise destroy it first.
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(Lib(library_));
}

int FreeTypeFace::GlyphCount() const { return face_ ? static_cast<int>(Face(face_)->num_glyphs) : 0; }

// On success the outline stays in the face's glyph slot, where LoadRaw and ExactSegments read it;
// the next load replaces it.
bool FreeTypeFace::LoadOutline(int index) {
  if (!face_ || FT_Load_Glyph(Face(face_), static_cast<FT_UInt>(index), kLoadFlags) != 0) return false;
  return Face(face_)->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

bool FreeTypeFace::LoadContour(int index, CONTOUR* out) {
  RawOutline raw;
  // A glyph that fails to load leaves the target contour untouched.
  if (!LoadRaw(index, &raw)) return false;
  BuildContour(raw, out);
  return true;
}

bool FreeTypeFace::RenderMono(int index, int pixels, MonoGlyph* out) {
  FT_Face face = static_cast<FT_Face>(face_);
  // A width of 0 tells FreeType to use the same size as the height.
  if (face == nullptr || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return false;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
  out->width = static_cast<int>(bitmap.width);
  out->rows = static_cast<int>(bitmap.rows);
  // The stored pitch is positive, since the copy below puts the rows top-down whatever their order
  // in FreeType's buffer. With three rows and a negative pitch, row 0 comes from source row 2.
  out->pitch = std::abs(bitmap.pitch);
  out->bits.assign(static_cast<size_t>(out->pitch) * out->rows, 0);
  for (int y = 0; y < out->rows; ++y) {
    // A negative pitch stores the rows bottom-up.
    const int source = bitmap.pitch >= 0 ? y : out->rows - 1 - y;
    for (int i = 0; i < out->pitch; ++i) {
      out->bits[static_cast<size_t>(y) * out->pitch + i] = bitmap.buffer[source * out->pitch + i];
    }
  }
  return true;
}

int FreeTypeFace::XHeight() const {
  if (!face_) return 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face(face_), FT_SFNT_OS2));
  // Versions of the OS/2 table below 2 have no x-height field.
  return os2 != nullptr && os2->version >= 2 ? os2->sxHeight : 0;
}

bool FreeTypeFace::LoadRaw(int index, RawOutline* out) {
  *out = RawOutline();
  if (!LoadOutline(index)) return false;
  const FT_GlyphSlot slot = Face(face_)->glyph;
  const FT_Outline& o = slot->outline;
  for (int i = 0; i < o.n_points; ++i) {
    out->points.emplace_back(static_cast<int32_t>(o.points[i].x), static_cast<int32_t>(o.points[i].y));
    // The two low bits that FT_CURVE_TAG keeps have the same values as RawOutline::Tag; the other
    // bits carry no curve type.
    out->tags.push_back(static_cast<uint8_t>(FT_CURVE_TAG(o.tags[i])));
  }
  // FreeType stores the index of each contour's last point, counted over the whole glyph.
  for (int c = 0; c < o.n_contours; ++c) out->ends.push_back(o.contours[c]);
  return true;
}

std::vector<OutlineSegment> FreeTypeFace::Segments(const RawOutline& o) {
  std::vector<OutlineSegment> segs;
  int first = 0;
  for (int end : o.ends) {
    const int n = end - first + 1;
    // Skipping without moving first is right here: an empty contour ends at first - 1, so the next
    // one begins at first.
    if (n <= 0) continue;
    auto pt = [&](int i) { return o.points[first + (i % n)]; };
    auto tag = [&](int i) { return o.tags[first + (i % n)]; };
    // Start at an on-curve point; a contour of off-curve points only starts
    // at the midpoint of its last and first points.
    int s = 0;
    while (s < n && tag(s) != RawOutline::kOn) ++s;
    IPOINT start;
    if (s < n) {
      start = pt(s);
    } else {
      s = 0;
      // Integer division drops the half: last and first points at x = 3 and 0 start the contour at
      // x = 1.
      start = IPOINT((pt(n - 1).x + pt(0).x) / 2, (pt(n - 1).y + pt(0).y) / 2);
      s = -1;  // every point follows the implied start
    }
    OutlineSegment move;
    move.kind = 0;
    move.p[0] = start;
    segs.push_back(move);
    IPOINT cur = start;
    int i = s + 1;
    // The start point comes round again at stop. For n = 4 and s = 1, i takes 2, 3, 4 (point 0 by
    // wrapping) and closes at 5.
    const int stop = s + n + (s < 0 ? 1 : 0);
    while (i <= stop) {
      const bool closing = i == stop;
      const IPOINT p = closing ? start : pt(i);
      const uint8_t t = closing ? uint8_t{RawOutline::kOn} : tag(i);
      if (t == RawOutline::kOn) {
        // Zero-length lines are dropped, which also leaves out the closing line when the last
        // segment already ended at the start.
        if (p != cur) {
          OutlineSegment l;
          l.kind = 1;
          l.p[0] = cur;
          l.p[1] = p;
          segs.push_back(l);
        }
        cur = p;
        ++i;
      } else if (t == RawOutline::kCubic) {
        OutlineSegment c;
        c.kind = 3;
        c.p[0] = cur;
        c.p[1] = p;
        c.p[2] = pt(i + 1);
        // The last cubic of a contour may have no end point of its own and then closes on the
        // start.
        c.p[3] = i + 2 >= stop ? start : pt(i + 2);
        segs.push_back(c);
        cur = c.p[3];
        i += 3;
      } else {
        const bool nextIsEnd = i + 1 >= stop;
        const IPOINT q = nextIsEnd ? start : pt(i + 1);
        const bool nextOn = nextIsEnd || tag(i + 1) == RawOutline::kOn;
        OutlineSegment c;
        c.kind = 2;
        c.p[0] = cur;
        c.p[1] = p;
        // Two off-curve points in a row imply an on-curve point halfway: (100,0) and (200,100) end
        // this piece at (150,50), and the second point becomes the control of the next.
        c.p[2] = nextOn ? q : IPOINT((p.x + q.x) / 2, (p.y + q.y) / 2);
        segs.push_back(c);
        cur = c.p[2];
        i += nextOn ? 2 : 1;
      }
    }
    first = end + 1;
  }
  return segs;
}

// Appends to what the contour already holds. Off-curve points are passed on singly, without nodes
// for their implied midpoints, and no line node is added for the way back to the start.
void FreeTypeFace::BuildContour(const RawOutline& o, CONTOUR* out) {
  const int masters = out->Masters();
  auto append = [&](int header, std::initializer_list<IPOINT> pts) {
    // The buffer supplies the storage in which the node and its points are put together before
    // being appended.
    NODEBUFFER buffer;
    NODE* node = buffer.AsNode();
    *node = NODE(masters, header, nullptr);
    int k = 0;
    for (const IPOINT& p : pts) node->SetPointAllMasters(masters, SPOINT::FromIPOINT(p), k++);
    out->AppendNode(node);
  };
  int first = 0;
  for (int end : o.ends) {
    const int n = end - first + 1;
    if (n <= 0) continue;
    auto pt = [&](int i) { return o.points[first + (i % n)]; };
    auto tag = [&](int i) { return o.tags[first + (i % n)]; };
    int s = 0;
    while (s < n && tag(s) != RawOutline::kOn) ++s;
    if (s == n) {
      // Off-curve points only: start at the (rounded) implied midpoint.
      // A lone off-curve point is only a move.
      append(kNodeMove, {IPOINT((pt(n - 1).x + pt(0).x) / 2, (pt(n - 1).y + pt(0).y) / 2)});
      for (int i = 0; i < n && n > 1; ++i) append(kNodeOffCurve, {pt(i)});
      first = end + 1;
      continue;
    }
    append(kNodeMove, {pt(s)});
    for (int i = s + 1; i < s + n;) {
      if (tag(i) == RawOutline::kOn) {
        append(kNodeLine, {pt(i)});
        ++i;
      } else if (tag(i) == RawOutline::kCubic) {
        // When the points run out, the curve node ends at the move node's point, so such a contour
        // closes explicitly.
        const IPOINT endPt = i + 2 >= s + n ? pt(s) : pt(i + 2);
        append(kNodeCurve, {endPt, pt(i), pt(i + 1)});
        i += 3;
      } else {
        append(kNodeOffCurve, {pt(i)});
        ++i;
      }
    }
    first = end + 1;
  }
}

bool FreeTypeFace::Scanline(int index, int y, double* minX, double* maxX) {
  if (!face_ || FT_Load_Glyph(Face(face_), static_cast<FT_UInt>(index), kLoadFlags) != 0) return false;
  const FT_GlyphSlot slot = Face(face_)->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return false;
  FT_Outline& o = slot->outline;
  // Font units to 26.6 pixels: row 0 is the band around height y.
  long xMin = 0;
  long xMax = 0;
  for (int i = 0; i < o.n_points; ++i) {
    // Each unit becomes 16 pixels of 64 parts: x = 10 is stored as 10240. This overwrites the
    // outline in the glyph slot, so the slot no longer holds font units afterwards.
    o.points[i].x = o.points[i].x * kScaleX * 64;
    // Subtracting y and adding half a pixel centres row 0 on the height asked for, reaching 1/128
    // of a unit to either side.
    o.points[i].y = (o.points[i].y - y) * kScaleY * 64 + 32;
    // The extra pixel makes up for the division truncating toward zero, so partly covered edge
    // pixels stay in the clip box.
    xMin = std::min(xMin, o.points[i].x / 64 - 1);
    xMax = std::max(xMax, o.points[i].x / 64 + 1);
  }
  SpanRange range;
  FT_Raster_Params params{};
  params.source = &o;
  // Spans go straight to CollectSpans and no target bitmap is needed.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = CollectSpans;
  params.user = &range;
  params.clip_box.xMin = xMin;
  params.clip_box.xMax = xMax;
  params.clip_box.yMin = 0;
  params.clip_box.yMax = 1;
  // A height the outline does not reach yields no spans and returns false with minX and maxX
  // unwritten.
  if (FT_Outline_Render(Lib(library_), &o, &params) != 0 || !range.any) return false;
  *minX = static_cast<double>(range.minX) / kScaleX;
  *maxX = static_cast<double>(range.maxX) / kScaleX;
  return true;
}

// Unlike Segments, this adds no move entries, keeps zero-length lines and does not round implied
// points.
bool FreeTypeFace::ExactSegments(int gid, std::vector<Segment>* out) {
  out->clear();
  if (!LoadOutline(gid)) return false;
  const FT_Outline& o = static_cast<FT_Face>(face_)->glyph->outline;
  auto point = [&o](int i) { return P{static_cast<double>(o.points[i].x), static_cast<double>(o.points[i].y)}; };
  auto tag = [&o](int i) { return FT_CURVE_TAG(o.tags[i]); };
  auto add = [out](std::initializer_list<P> pts) {
    Segment s;
    for (const P& p : pts) {
      s.x[s.points] = p.x;
      s.y[s.points] = p.y;
      ++s.points;
    }
    out->push_back(s);
  };
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    const int n = last - first + 1;
    int on = -1;
    for (int i = first; i <= last && on < 0; ++i) {
      if (tag(i) == FT_CURVE_TAG_ON) on = i;
    }
    // Around the contour from an on-curve point (the exact midpoint of the
    // last and first points when there is none), closing it.
    const P start = on >= 0 ? point(on) : Lerp(point(last), point(first), 0.5);
    const int from = on >= 0 ? on - first + 1 : 0;
    // With n = 5 and the on-curve point at offset 2, from is 3 and steps is 4: offsets 3, 4, 0, 1
    // are visited and j = 4 closes. Without an on-curve point each of the n points is visited, as
    // the start is not one of them.
    const int steps = on >= 0 ? n - 1 : n;
    P current = start;
    P control{};
    bool pending = false;
    for (int j = 0; j <= steps;) {
      const bool closing = j == steps;
      const P p = closing ? start : point(first + (from + j) % n);
      const int t = closing ? FT_CURVE_TAG_ON : tag(first + (from + j) % n);
      if (t == FT_CURVE_TAG_ON) {
        // pending means an off-curve point is waiting in control for its end. If one still waits
        // at the closing step, the quadratic ends at the start.
        if (pending) {
          add({current, control, p});
        } else {
          add({current, p});
        }
        pending = false;
        current = p;
        ++j;
      } else if (t == FT_CURVE_TAG_CONIC) {
        if (pending) {
          // The midpoint keeps its fraction: x = 100 and x = 201 meet at 150.5, where integer
          // division would give 150.
          const P mid = Lerp(control, p, 0.5);
          add({current, control, mid});
          current = mid;
        }
        control = p;
        pending = true;
        ++j;
      } else {
        const P c2 = point(first + (from + j + 1) % n);
        // If the contour ends before the cubic does, the cubic ends at the start, and j passes
        // steps so that no closing line is added.
        const P end = j + 2 < steps ? point(first + (from + j + 2) % n) : start;
        add({current, p, c2, end});
        current = end;
        j += 3;
      }
    }
    first = last + 1;
  }
  return true;
}

// Results come in segment order, not sorted by x, and a joint lying on y can appear once for each
// segment meeting there.
void FreeTypeFace::Crossings(const std::vector<Segment>& segments, double y, std::vector<Crossing>* out) {
  out->clear();
  std::vector<double> xs;
  for (const Segment& s : segments) {
    P q[4];
    for (int k = 0; k < s.points; ++k) q[k] = P{s.x[k], s.y[k]};
    xs.clear();
    if (s.points == 2) {
      LineCrossings(q[0], q[1], y, &xs);
    } else if (s.points == 3) {
      QuadCrossings(q, y, &xs);
    } else {
      CubicCrossings(q, y, &xs);
    }
    // Marks the two ends reported for a straight line lying on y, which are not places where the
    // outline passes through that height.
    const bool level = s.points == 2 && s.y[0] == y && s.y[1] == y;
    for (double x : xs) out->push_back({x, s.points, level});
  }
}

// Finds the shortest distance from the point to the outline itself, without regard to inside or
// outside. An empty list returns 1e300.
double FreeTypeFace::Distance(const std::vector<Segment>& segments, double x, double y) {
  double best = 1e300;
  for (const Segment& s : segments) {
    // Skip segments whose control box lies farther than the best so far.
    double x0 = s.x[0], x1 = s.x[0], y0 = s.y[0], y1 = s.y[0];
    for (int k = 1; k < s.points; ++k) {
      x0 = std::min(x0, s.x[k]);
      x1 = std::max(x1, s.x[k]);
      y0 = std::min(y0, s.y[k]);
      y1 = std::max(y1, s.y[k]);
    }
    // A curve stays within the box of its control points, so the distance to the box can't exceed
    // the distance to the curve. For a box from 10 to 20, x = 4 gives dx = 6 and x = 15 gives 0.
    const double dx = std::max({x0 - x, 0.0, x - x1});
    const double dy = std::max({y0 - y, 0.0, y - y1});
    if (dx * dx + dy * dy >= best * best) continue;
    constexpr int kSamples = 64;
    int at = 0;
    double d2 = 1e300;
    // Sampling first picks the right valley, since a curve can come near the point more than once
    // and the search below assumes a single minimum in its interval.
    for (int i = 0; i <= kSamples; ++i) {
      const P p = SegmentAt(s, static_cast<double>(i) / kSamples);
      const double e = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
      if (e < d2) {
        d2 = e;
        at = i;
      }
    }
    // Refine around the nearest sample by ternary search.
    double lo = std::max(0.0, (at - 1.0) / kSamples), hi = std::min(1.0, (at + 1.0) / kSamples);
    // The interval reaches one sample to each side of the best. Each round keeps two thirds of it,
    // so after 60 it is about 1e-12 wide in t.
    for (int k = 0; k < 60; ++k) {
      const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
      const P pa = SegmentAt(s, a), pb = SegmentAt(s, b);
      const double ea = (pa.x - x) * (pa.x - x) + (pa.y - y) * (pa.y - y);
      const double eb = (pb.x - x) * (pb.x - x) + (pb.y - y) * (pb.y - y);
      if (ea < eb) {
        hi = b;
      } else {
        lo = a;
      }
    }
    const P p = SegmentAt(s, (lo + hi) / 2);
    // Keeping the smaller value means the refinement can't do worse than the best sample.
    d2 = std::min(d2, (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
    best = std::min(best, std::sqrt(d2));
  }
  return best;
}

}  // namespace eng::testsupport
