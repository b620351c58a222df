// The strike rasteriser: grid fit, edge crossings, inversion fill, dropout
// pixels and composite components.
#include "kip/model/strike_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kip/model/bitmap.h"
#include "kip/model/clusters.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

constexpr Fixed kQuarter = kFixedOne / 4;
constexpr Fixed kThirtySecond = kFixedOne / 32;

Fixed RoundUp(Fixed v) { return FixedRoundFixedUp(v); }
// floor of a 16.16 value as an integer.
int64_t Floor(int64_t v) { return v >> 16; }
// Halves up to a whole pixel, as an integer.
int64_t RoundUpInt(int64_t v) { return (v + kFixedHalf) >> 16; }

Fixed SnapZone(const GridFitTable& t, Fixed c) {
  if (!t.hasZones) return c;
  for (int i = 0; i < 5; ++i)
    if (t.zoneKnown[i] && std::llabs(int64_t{c} - t.zones[i]) < kFixedOne) return t.zones[i];
  return c;
}

int32_t FindKey(const GridFitTable& t, Fixed v) {
  for (int32_t i = 0; i < t.count; ++i)
    if (t.source[i] == v) return i;
  return -1;
}

void Append(GridFitTable* t, Fixed s, Fixed d) {
  if (t->count >= kStrikeMaxKeys) return;
  t->source[t->count] = s;
  t->target[t->count] = d;
  ++t->count;
}

struct StemPair {
  Fixed e1, e2, w;
};

struct Crossing {
  Fixed x, y;
};

struct Context {
  GridFitTable x, y;
  std::vector<StemPair> xStems, yStems;
  std::vector<Crossing> columns;          // (column centre, y)
  std::vector<std::pair<int64_t, int64_t>> rows;    // (x, row) of downward edges
  std::vector<std::pair<int64_t, int64_t>> upRows;  // (x, row) of upward edges
  // Per row of the fill bounds (index row - bottom), the leftmost crossing
  // and the direction of its edge (0 none yet, 1 down, 2 up): the direction
  // of the edges where ink begins.
  struct Leftmost {
    int64_t x = 0;
    uint8_t edge = 0;
  };
  std::vector<Leftmost> leftmost;
  int64_t left = 0, bottom = 0, right = 0, top = 0;  // fill bounds (whole pixels)
  Obj bitmap = nullptr;
  bool outlineOnly = false;
  int32_t flags = 0;
  Fixed asc = 0, desc = 0;
  Fixed scale = 0;
  std::vector<Obj> walking;  // characters being drawn (components)
};

FixPoint MapPoint(const Context& c, Fixed x, Fixed y) { return FixPoint{GridFitMap(c.x, x), GridFitMap(c.y, y)}; }

void SetPixel(Context& c, int64_t x, int64_t y) {
  if (x < c.left || x > c.right || y < c.bottom || y > c.top) return;
  BMPixel(c.bitmap, FixPoint{FixedFromInt(static_cast<int>(x)), FixedFromInt(static_cast<int>(y))}, kBitmapModeInk);
}

// One edge in pixels: column-centre crossings for the dropout pass, then the
// scanline crossings, each inverting the row from the crossing to the right
// of the fill bounds.
void DrawEdge(Context& c, FixPoint p0, FixPoint p1) {
  const int64_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
  if (std::llabs(x1 - x0) >= kThirtySecond) {
    const int64_t xa = std::min(x0, x1), xb = std::max(x0, x1);
    const int64_t ya = x0 < x1 ? y0 : y1, yb = x0 < x1 ? y1 : y0;
    // Column centres k + 0.5 with xa <= centre < xb, within the bitmap.
    int64_t k = Floor(xa - kFixedHalf + 0xFFFF);
    k = std::max(k, c.left);
    for (; k <= c.right; ++k) {
      const int64_t xc = (k << 16) + kFixedHalf;
      if (xc >= xb) break;
      if (c.columns.size() >= static_cast<size_t>(kStrikeMaxCrossings)) break;
      const int64_t y = yb + (xc - xb) * (yb - ya) / (xb - xa);
      c.columns.push_back(Crossing{static_cast<Fixed>(xc), static_cast<Fixed>(y)});
      if (c.outlineOnly) SetPixel(c, k, Floor(y));
    }
  }
  if (std::llabs(y1 - y0) < kThirtySecond) return;
  const int64_t lower = std::min(y0, y1), upper = std::max(y0, y1);
  const bool downward = y1 < y0;
  int64_t k = Floor(lower - kFixedHalf + 0xFFFF);
  k = std::max(k, c.bottom);
  for (; k <= c.top; ++k) {
    const int64_t yc = (k << 16) + kFixedHalf;
    if (yc >= upper) break;
    const int64_t xAt = x0 + (yc - y0) * (x1 - x0) / (y1 - y0);
    const int64_t x = RoundUpInt(xAt);
    if (downward && c.rows.size() < static_cast<size_t>(kStrikeMaxCrossings)) c.rows.emplace_back(x, k);
    if (!downward && c.upRows.size() < static_cast<size_t>(kStrikeMaxCrossings)) c.upRows.emplace_back(x, k);
    if (const size_t row = static_cast<size_t>(k - c.bottom); row < c.leftmost.size()) {
      Context::Leftmost& l = c.leftmost[row];
      if (l.edge == 0 || xAt < l.x) l = {xAt, static_cast<uint8_t>(downward ? 1 : 2)};
    }
    if (c.outlineOnly) {
      SetPixel(c, x, k);
    } else if (x < c.right) {
      const int64_t from = std::max(x, c.left);
      BMHLine(c.bitmap, FixPoint{FixedFromInt(static_cast<int>(from)), FixedFromInt(static_cast<int>(k))},
              FixedFromInt(static_cast<int>(c.right - from + 1)), kBitmapModeInvert);
    }
  }
}

Context& Ctx(PathProcs* p) { return *static_cast<Context*>(p->data); }

void LineCb(Fixed x, Fixed y, PathProcs* p) {
  Context& c = Ctx(p);
  DrawEdge(c, MapPoint(c, p->current.x, p->current.y), MapPoint(c, x, y));
}

void CloseCb(PathProcs* p) {
  if (p->current.x == p->start.x && p->current.y == p->start.y) return;
  LineCb(p->start.x, p->start.y, p);
}

void CurvePiece(Context& c, const FixPoint q[4], int depth) {
  const int64_t span = std::llabs(int64_t{q[3].x} - q[0].x) + std::llabs(int64_t{q[3].y} - q[0].y);
  if (span >= 2 * kFixedOne && depth < 6) {
    FixBezier whole{q[0], q[1], q[2], q[3]}, a, b;
    BezierSplitHalf(whole, &a, &b);
    const FixPoint qa[4] = {a.p0, a.p1, a.p2, a.p3}, qb[4] = {b.p0, b.p1, b.p2, b.p3};
    CurvePiece(c, qa, depth + 1);
    CurvePiece(c, qb, depth + 1);
    return;
  }
  DrawEdge(c, q[0], q[3]);
}

void CurveCb(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
  Context& c = Ctx(p);
  const FixPoint q[4] = {MapPoint(c, p->current.x, p->current.y), MapPoint(c, x1, y1), MapPoint(c, x2, y2),
                         MapPoint(c, x3, y3)};
  CurvePiece(c, q, 0);
}

void DropoutPass(Context& c) {
  // The pixels where ink begins in each row: downward edges for outlines in
  // their own direction (drawn reversed); an outline drawn the other way
  // round begins its ink at upward edges, whose pixels are taken instead
  // (the downward ones would add a column right of every stem).
  int64_t down = 0, up = 0;
  for (Context::Leftmost& l : c.leftmost) {
    if (l.edge) (l.edge == 1 ? down : up) += 1;
    l = {};
  }
  for (const auto& [x, k] : (up > down ? c.upRows : c.rows)) SetPixel(c, x, k);
  if (c.columns.size() >= static_cast<size_t>(kStrikeMaxCrossings)) return;
  if (c.outlineOnly) {
    for (const Crossing& q : c.columns) SetPixel(c, Floor(q.x), Floor(q.y));
    return;
  }
  std::vector<Crossing> sorted = c.columns;
  std::sort(sorted.begin(), sorted.end(),
            [](const Crossing& a, const Crossing& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  // Up a column the crossings alternate between entering and leaving the
  // ink, so they pair as (first, second), (third, fourth), ...: a thin part
  // lies inside one pair.  A pair that fails the test is still passed over
  // whole; pairing its second crossing with the next one would take the
  // white gap between two parts (the dot and the stem of "!") for ink.
  for (size_t i = 0; i + 1 < sorted.size();) {
    const Crossing& a = sorted[i];
    const Crossing& b = sorted[i + 1];
    if (a.x != b.x) {
      ++i;  // an odd crossing left over at the top of a column
      continue;
    }
    const int64_t dy = int64_t{b.y} - a.y;
    if (dy > kQuarter && dy < 2 * kFixedOne) SetPixel(c, Floor(a.x), Floor((int64_t{a.y} + b.y) / 2));
    i += 2;
  }
}

Fixed FirstClusterValue(Obj font, int32_t t, bool* known) {
  *known = false;
  Obj clusters = font ? TagDictGet(font, tag::clusters) : nullptr;
  if (!clusters || !ObjectIsKindOf(clusters, kClass_Clusters)) return -kFixedOne;
  Obj cl = Send<sel::GetClustersOfType_t>(clusters, t);
  if (!cl || ClusterGroupCount(cl) < 1) return -kFixedOne;
  *known = true;
  return ClusterGroupMean(cl, 0);
}

Fixed MapAxis(const Matrix& m, Fixed v, bool xAxis) {
  FixPoint out;
  MatrixTransformPointFloat(m, xAxis ? v : 0, xAxis ? 0 : v, &out);
  return xAxis ? out.x : out.y;
}

void CollectStems(Obj hints, Obj font, int32_t kind, std::vector<StemPair>* list, const Matrix& m, bool xAxis) {
  Obj hintList = Send<sel::GetHintOfType_t>(hints, kind, 1);
  if (!hintList) return;
  const int32_t room = kStrikeMaxStems - static_cast<int32_t>(list->size());
  if (room <= 0) return;
  std::vector<HintEdgePair> pairs(static_cast<size_t>(room));
  const uint16_t skip = kHintNoBitmap | kHintStoredMark;
  const int32_t n = kind < 2 ? StemEdgePairs(hintList, room, pairs.data(), skip)
                             : SerifEdgePairs(hintList, room, pairs.data(), skip);
  Obj clusters = font ? TagDictGet(font, tag::clusters) : nullptr;
  Obj cl = clusters && ObjectIsKindOf(clusters, kClass_Clusters) ? Send<sel::GetClustersOfType_t>(clusters, kind)
                                                                  : nullptr;
  const int32_t groups = cl ? ClusterGroupCount(cl) : 0;
  const Fixed em = font ? TagDictGetMReal(font, tag::em) : 0;
  const Fixed tolerance = FixedMulDiv(em, kind < 2 ? 2 * kFixedOne : 4 * kFixedOne, 100 * kFixedOne);
  for (int32_t i = 0; i < n && i < room; ++i) {
    Fixed e1 = pairs[static_cast<size_t>(i)].e1, e2 = pairs[static_cast<size_t>(i)].e2;
    if (e2 < e1) std::swap(e1, e2);
    Fixed w = static_cast<Fixed>(std::min<int64_t>(int64_t{e2} - e1, kFixedMax));
    if (groups > 0) {
      int64_t best = -1;
      Fixed bestMean = 0;
      for (int32_t g = 0; g < groups; ++g) {
        const Fixed mean = ClusterGroupMean(cl, g);
        const int64_t d = std::llabs(int64_t{mean} - w);
        if (best < 0 || d < best) best = d, bestMean = mean;
      }
      if (best >= 0 && best <= tolerance / 2) w = bestMean;
    }
    list->push_back(StemPair{MapAxis(m, e1, xAxis), MapAxis(m, e2, xAxis), w});
  }
}

// The two tables for character ch (box in the owner's units, m the
// transform from ch's units to them).
void BuildGridFit(Context& c, Obj ch, Obj font, const FixRect& box, const Matrix& m) {
  c.columns.clear();
  c.rows.clear();
  c.upRows.clear();
  std::fill(c.leftmost.begin(), c.leftmost.end(), Context::Leftmost{});
  c.xStems.clear();
  c.yStems.clear();
  c.x.count = c.y.count = 0;
  c.x.hasZones = false;
  c.y.hasZones = false;
  if (c.flags & kStrikePlainScale) return;
  if (c.flags & kStrikeEnsureHints) CharEnsureHints(ch);
  Obj hints = TagDictGet(ch, tag::hints);
  if (hints && ObjectIsKindOf(hints, kClass_CharHint)) {
    for (int32_t kind = 0; kind < 4; ++kind) {
      const bool xAxis = kind == 0 || kind == 2;
      CollectStems(hints, font, kind, xAxis ? &c.xStems : &c.yStems, m, xAxis);
    }
  }
  // The zones in their order: cap height, ascent, x height, baseline,
  // descent.  A statistics list the font lacks gives no zone (its stand-in
  // value -1.0 would pull the pixels near the baseline one row down).
  c.y.hasZones = true;
  bool known = true;
  auto cluster = [&](int32_t t) {
    const Fixed v = FirstClusterValue(font, t, &known);
    return MapAxis(m, v, false);
  };
  c.y.zones[0] = cluster(kStatCapHeight);
  c.y.zoneKnown[0] = known;
  c.y.zones[1] = MapAxis(m, c.asc, false);
  c.y.zoneKnown[1] = true;
  c.y.zones[2] = cluster(kStatXHeight);
  c.y.zoneKnown[2] = known;
  c.y.zones[3] = MapAxis(m, 0, false);
  c.y.zoneKnown[3] = true;
  c.y.zones[4] = MapAxis(m, -c.desc, false);
  c.y.zoneKnown[4] = true;
  Fixed userEm = font ? TagDictGetMReal(font, tag::UserEm) : 0;
  const Fixed em = font ? TagDictGetMReal(font, tag::em) : 0;
  if (userEm <= 0) userEm = 1000 * kFixedOne;
  const Fixed margin = em > 0 ? FixedMulDiv(100 * kFixedOne, em, userEm) : 100 * kFixedOne;
  GridFitAddStem(&c.x, static_cast<Fixed>(std::max<int64_t>(int64_t{box.left} - margin, -kFixedMax)),
                 static_cast<Fixed>(std::min<int64_t>(int64_t{box.right} + margin, kFixedMax)), 0);
  for (const StemPair& s : c.xStems) GridFitAddStem(&c.x, s.e1, s.e2, s.w);
  for (const StemPair& s : c.yStems) GridFitAddStem(&c.y, s.e1, s.e2, s.w);
  GridFitFinish(&c.x);
  GridFitAddKey(&c.y, box.bottom);
  GridFitAddKey(&c.y, box.top);
  GridFitAddKey(&c.y, static_cast<Fixed>(std::clamp<int64_t>(2 * int64_t{c.asc}, -kFixedMax, kFixedMax)));
  GridFitFinish(&c.y);
}

void RasterizePath(Context& c, Obj path, const Matrix& m, int depth);

FixRect MappedBox(const FixRect& b, const Matrix& m) {
  FixPoint q[4];
  MatrixTransformRect(m, b, q);
  FixRect r = kFixRectEmpty;
  for (const FixPoint& p : q) FixRectExtendPoint(&r, p.x, p.y);
  return r;
}

void RasterizeComponent(Context& c, Obj element, const Matrix& m, int depth) {
  Obj ch = Send<sel::GetCharCompChar_t>(element);
  if (!ch || depth >= kStrikeMaxComponentDepth) return;
  if (std::find(c.walking.begin(), c.walking.end(), ch) != c.walking.end()) return;
  Matrix own;
  Send<sel::GetMatrix_t>(element, &own, nullptr);
  Matrix composed = m;
  MatrixConcat(own, &composed);  // the component's transform, then the owner's
  FixRect box;
  CharGetBBox(ch, &box);
  if (BitmapRectEmpty(box)) return;
  Obj font = TagDictGet(ch, tag::font);
  BuildGridFit(c, ch, font, MappedBox(box, composed), composed);
  c.walking.push_back(ch);
  try {
    RasterizePath(c, TagDictGet(ch, tag::path), composed, depth + 1);
  } catch (...) {
    c.walking.pop_back();
    throw;
  }
  c.walking.pop_back();
}

void RasterizeContour(Context& c, Obj contour, const Matrix& m) {
  PathProcs procs;
  PathIterInit(contour, &procs, &m);
  procs.line = &LineCb;
  procs.close = &CloseCb;
  procs.curve = &CurveCb;
  procs.data = &c;
  Send<sel::PathForAll_t>(contour, &procs);
}

void RasterizePath(Context& c, Obj path, const Matrix& m, int depth) {
  if (!path || ObjectIsKindOf(path, kClass_CharCompPath)) return;
  if (!ObjectIsKindOf(path, kClass_GenericCompPath)) {
    RasterizeContour(c, path, m);
    return;
  }
  Obj list = Send<sel::GetPathList_t>(path);
  const int32_t n = list ? MListSize(list) : 0;
  std::vector<Obj> components;
  for (int32_t i = 0; i < n; ++i) {
    Obj e = MListAt(list, i);
    if (!e) continue;
    if (ObjectIsKindOf(e, kClass_CharCompPath)) {
      components.push_back(e);
    } else {
      RasterizeContour(c, e, m);
    }
  }
  DropoutPass(c);
  for (Obj e : components) RasterizeComponent(c, e, m, depth);
}

void StoreBits(Obj strikeChar, Obj bitmap) {
  BMMinimize(bitmap);
  TagDictPutObj(strikeChar, tag::bits, 0, bitmap);
}

void ClearStale(Obj strikeChar) {
  TagDictPutLong(strikeChar, tag::flags, 0, TagDictGetLong(strikeChar, tag::flags) & ~0x8);
}

}  // namespace

// ---- the grid-fit tables ----
void GridFitAddKey(GridFitTable* t, Fixed v) {
  if (FindKey(*t, v) >= 0) return;
  const Fixed c = RoundUp(SnapZone(*t, FixedMul(t->scale, v)));
  for (int32_t i = 0; i < t->count; ++i)
    if (t->target[i] == c) {
      t->source[i] = v;
      return;
    }
  Append(t, v, c);
}

void GridFitAddStem(GridFitTable* t, Fixed a, Fixed b, Fixed w) {
  Fixed f;
  if (const int32_t i = FindKey(*t, a); i >= 0) {
    f = RoundUp(t->target[i]);
  } else {
    f = RoundUp(SnapZone(*t, FixedMul(t->scale, a)));
    Append(t, a, f);
  }
  if (FindKey(*t, b) >= 0) return;
  const Fixed span = static_cast<Fixed>(std::min<int64_t>(std::llabs(int64_t{b} - a), kFixedMax));
  const Fixed g = FixedMul(t->scale, span), e = FixedMul(t->scale, w);
  Fixed h = std::llabs(int64_t{g} - e) >= kFixedOne ? RoundUp(g) : RoundUp(e);
  h = std::max(h, kFixedOne);  // a stem is never thinner than one pixel
  const int64_t target = a < b ? int64_t{f} + h : int64_t{f} - h;
  Append(t, b, static_cast<Fixed>(std::clamp<int64_t>(target, -kFixedMax, kFixedMax)));
}

void GridFitFinish(GridFitTable* t) {
  // Sort by source (insertion sort keeps equal sources in order).
  for (int32_t i = 1; i < t->count; ++i)
    for (int32_t j = i; j > 0 && t->source[j - 1] > t->source[j]; --j) {
      std::swap(t->source[j - 1], t->source[j]);
      std::swap(t->target[j - 1], t->target[j]);
    }
  for (bool removed = true; removed;) {
    removed = false;
    for (int32_t i = 0; i + 1 < t->count; ++i)
      if (int64_t{t->source[i + 1]} - t->source[i] < kQuarter) {
        for (int32_t j = i; j + 1 < t->count; ++j) {
          t->source[j] = t->source[j + 1];
          t->target[j] = t->target[j + 1];
        }
        --t->count;
        removed = true;
        break;
      }
  }
  t->slope[0] = t->intercept[0] = 0;
  for (int32_t i = 0; i + 1 < t->count; ++i) {
    auto clamp = [](int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, -kFixedMax, kFixedMax)); };
    const Fixed slope = FixedDiv(clamp(int64_t{t->target[i + 1]} - t->target[i]),
                                 clamp(int64_t{t->source[i + 1]} - t->source[i]));
    t->slope[i + 1] = slope;
    t->intercept[i + 1] = clamp(int64_t{t->target[i]} - FixedMul(t->source[i], slope));
  }
}

Fixed GridFitMap(const GridFitTable& t, Fixed v) {
  if (t.count < 2) {
    if (t.den <= 0) return FixedMul(v, t.scale);
    const int64_t n = int64_t{v} * t.num, d = t.den;
    const int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    return static_cast<Fixed>(std::clamp<int64_t>(q, -kFixedMax, kFixedMax));
  }
  int32_t segment = t.count - 1;
  for (int32_t i = 1; i < t.count; ++i)
    if (t.source[i] >= v) {
      segment = i;
      break;
    }
  const int64_t r = int64_t{FixedMul(v, t.slope[segment])} + t.intercept[segment];
  return static_cast<Fixed>(std::clamp<int64_t>(r, -kFixedMax, kFixedMax));
}

// ---- the rasteriser ----
namespace {
// Whether strike is one of the font window's preview caches of font.
bool ScreenCacheStrike(Obj strike, Obj font) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  Obj list = doc ? TagDictGet(doc, tag::screenCache) : nullptr;
  return list && ObjectIsKindOf(list, kClass_MList) && MListIndex(list, strike) >= 0;
}
}  // namespace

void CharToBitmapStrike(Obj strikeChar, Obj outlineChar, int32_t flags) {
  if (!strikeChar) return;
  Obj strike = TagDictGet(strikeChar, tag::font);
  Obj outlineFont = outlineChar ? TagDictGet(outlineChar, tag::font) : nullptr;
  // A strike is fitted to the hints the open makes: a TrueType open's pass
  // still making them is waited for.  The font window's previews do not
  // wait (they are drawn again when the hints arrive).
  if (outlineFont && FontHintsPending(outlineFont) && !ScreenCacheStrike(strike, outlineFont))
    FontWaitForHints(outlineFont);
  const Fixed emS = strike ? TagDictGetMReal(strike, tag::em) : 0;
  const Fixed emO = outlineFont ? TagDictGetMReal(outlineFont, tag::em) : 0;
  Obj bitmap = Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr);
  HeldRef hold(bitmap);
  if (emS < kFixedOne || emS > 255 * kFixedOne || emO <= 0) {
    // No strike size or no outline: an empty image.
    StoreBits(strikeChar, bitmap);
    ClearStale(strikeChar);
    return;
  }
  FixRect b;
  CharGetBBox(outlineChar, &b);
  Context c;
  c.flags = flags;
  c.asc = TagDictGetMReal(outlineFont, tag::ascent);
  c.desc = TagDictGetMReal(outlineFont, tag::descent);
  Fixed scale = FixedDiv(emS, emO);
  int64_t box[4];  // left, bottom, right, top in 16.16 pixels
  auto scaled = [&](Fixed v) { return int64_t{v} * emS / emO; };
  if ((flags & kStrikeFitLines) && !BitmapRectEmpty(b) && (b.top > c.asc || b.bottom < -c.desc)) {
    const Fixed ascO = std::max(c.asc, b.top), descO = std::max(c.desc, -b.bottom);
    const Fixed ascS = TagDictGetMReal(strike, tag::ascent), descS = TagDictGetMReal(strike, tag::descent);
    if (ascO > 0) scale = std::min(scale, FixedDiv(ascS, ascO));
    if (descO > 0) scale = std::min(scale, FixedDiv(descS, descO));
    box[0] = FixedMul(b.left, scale);
    box[1] = -int64_t{descS};
    box[2] = FixedMul(b.right, scale);
    box[3] = ascS;
  } else {
    box[0] = scaled(b.left), box[1] = scaled(b.bottom), box[2] = scaled(b.right), box[3] = scaled(b.top);
  }
  c.scale = scale;
  c.x.scale = c.y.scale = scale;
  if (scale == FixedDiv(emS, emO)) c.x.num = c.y.num = emS, c.x.den = c.y.den = emO;
  TagDictPutMReal(strikeChar, tag::width, 0, RoundUp(FixedMul(scale, TagDictGetMReal(outlineChar, tag::width))));
  Obj path = TagDictGet(outlineChar, tag::path);
  bool reversed = false;
  try {
    if (!BitmapRectEmpty(b) && box[0] < box[2] && box[1] < box[3]) {
      BuildGridFit(c, outlineChar, outlineFont, b, MatrixFixedIdentity());
      // The fill bounds: the box mapped, held to 8 ems of the strike.
      const int64_t limit = std::min<int64_t>(8 * int64_t{emS >> 16}, 32000);
      auto whole = [&](Fixed v) { return std::clamp<int64_t>(RoundUpInt(v), -limit, limit); };
      c.left = whole(GridFitMap(c.x, b.left));
      c.bottom = whole(GridFitMap(c.y, b.bottom));
      c.right = whole(GridFitMap(c.x, b.right)) + 1;
      c.top = whole(GridFitMap(c.y, b.top));
      c.leftmost.assign(c.top >= c.bottom ? static_cast<size_t>(c.top - c.bottom + 1) : 0, Context::Leftmost{});
      const uint32_t style = [&] {
        Obj s = TagDictGet(outlineChar, tag::style);
        return s ? static_cast<uint32_t>(TagDictGetLong(s, tag::flags)) : 0u;
      }();
      const bool noFill = (style & 3) == 2, stroked = (style & 0x40) != 0;
      c.outlineOnly = noFill && stroked;
      if (c.left < c.right && c.bottom < c.top && !(noFill && !stroked)) {
        const FixRect bounds{FixedFromInt(static_cast<int>(c.left)), FixedFromInt(static_cast<int>(c.bottom)),
                             FixedFromInt(static_cast<int>(c.right)), FixedFromInt(static_cast<int>(c.top))};
        BMSetupStorage(bitmap, &bounds);
        c.bitmap = bitmap;
        c.walking.push_back(outlineChar);
        if (path) {
          Send<sel::TrueReverse_t>(path);
          reversed = true;
          RasterizePath(c, path, MatrixFixedIdentity(), 0);
          reversed = false;
          Send<sel::TrueReverse_t>(path);
        }
        if (!c.outlineOnly) {
          // The column in which every inversion run ends.
          FixRect exact;
          BMGetBBox(bitmap, &exact, false, true);
          if (!BitmapRectEmpty(exact))
            BMVLine(bitmap, FixPoint{exact.right, exact.top}, exact.bottom - exact.top - kFixedOne, kBitmapModeErase);
        }
      }
    }
  } catch (...) {
    if (reversed) Send<sel::TrueReverse_t>(path);
    throw;
  }
  StoreBits(strikeChar, bitmap);
  ClearStale(strikeChar);
}

}  // namespace kip
