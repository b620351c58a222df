// Master contour matching and length equalising.
#include "kip/model/path_match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kip/model/model.h"
#include "kip/model/path_edit.h"
#include "kip/model/path_knife.h"
#include "kip/model/paths.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_names.h"
#include "path_private.h"

namespace kip {
namespace {

bool IsSeparator(const FixPoint& p) { return p.x == kPolylineBreak && p.y == kPolylineBreak; }

// A separator vertex ends one piece of the polyline, so a step to or from it counts as length 0.
// Distances too large for Fixed stop at its maximum.
Fixed Dist(const FixPoint& a, const FixPoint& b) {
  if (IsSeparator(a) || IsSeparator(b)) return 0;
  const double d = std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
  return d >= 2147483647.0 ? 0x7FFFFFFF : static_cast<Fixed>(std::lround(d));
}

// The full length, 0x10000, is stored as 0xFFFF. A plain cast would wrap it to 0 and make the end
// of a contour look like its start.
uint16_t ToFraction(Fixed f) { return static_cast<uint16_t>(std::clamp<Fixed>(f, 0, 0xFFFF)); }

Obj ListAt(Obj list, int32_t i) { return list && i < MListSize(list) ? MListAt(list, i) : nullptr; }

PathTriple TripleAt(Obj c, int32_t i) {
  PathTriple t;
  Send<sel::PathGetTriple_t>(c, i, &t);
  return t;
}

}  // namespace

// ---- polylines ----
PortPolyline PathFlatten(Obj path) {
  PortPolyline p;
  PortPathFlatten(path, &p);
  PolylineRewind(&p);
  return p;
}

// The cursor is three fields that must move together: current is the index of the next vertex,
// point is the place reached, and walked is the length from first to point.
void PolylineRewind(PortPolyline* p) {
  p->walked = 0;
  p->current = 0;
  p->point = p->first;
}

// Walks on from where the cursor stands and does not rewind, so anchors must be asked for in path
// order. The fraction is the length walked to the vertex nearest the target, divided by the total.
Fixed PolylineFractionAt(PortPolyline* p, Fixed x, Fixed y) {
  const int32_t n = static_cast<int32_t>(p->vertices.size());
  if (n == 0 || p->total <= 0) return 0;
  const FixPoint target{x, y};
  p->work = 0x7FFFFFFF;
  while (p->work != 0 && p->current < n) {
    const FixPoint v = p->vertices[static_cast<size_t>(p->current)];
    const Fixed seg = Dist(p->point, v);
    if (!IsSeparator(v)) {
      const Fixed d = Dist(v, target);
      // work holds the distance of the vertex before. Once the distance grows again close to the
      // target, that vertex was the nearest. With a total of 1000, distances 12, 4, 7 stop at 7,
      // and walked still ends at the vertex with 4.
      if (d > p->work && d < p->total / 100) break;
      p->work = d;
    }
    if (p->current == n - 1) break;
    p->walked += seg;
    ++p->current;
    p->point = v;
  }
  return std::min<Fixed>(FixedDiv(p->walked, p->total), kFixedOne);
}

// Moves the same cursor to the segment that holds the wanted length and interpolates on it. With
// total 1000 and fraction 0x8000 the target is 500; at walked 450 and a segment of 80, the point
// lies 50 along it.
void PolylinePointAtFraction(PortPolyline* p, Fixed fraction, FixPoint* out) {
  const int32_t n = static_cast<int32_t>(p->vertices.size());
  *out = p->first;
  if (n == 0) return;
  const Fixed target = FixedMul(p->total, std::clamp<Fixed>(fraction, 0, kFixedOne));
  Fixed rest = 0, seg = 0;
  FixPoint v = p->point;
  // The bound leaves room for a walk to the end, a rewind and a second full walk, so the loop ends
  // even if the cursor started past the target.
  for (int32_t guard = 0; guard <= 2 * n + 2; ++guard) {
    if (p->current >= n) PolylineRewind(p);
    v = p->vertices[static_cast<size_t>(p->current)];
    seg = Dist(p->point, v);
    rest = target - p->walked;
    if (rest < 0) {
      PolylineRewind(p);
      continue;
    }
    if (rest < seg || p->current == n - 1) break;
    p->walked += seg;
    ++p->current;
    p->point = v;
  }
  // A separator or a segment of no length gives no direction to interpolate along, so the place
  // already reached is returned, or the first point if that place is itself a separator.
  if (IsSeparator(v) || IsSeparator(p->point) || seg == 0) {
    *out = IsSeparator(p->point) ? p->first : p->point;
    return;
  }
  // Capping at seg keeps a rounded target on the last segment from running past its end.
  FixedPointAlong(v.x - p->point.x, v.y - p->point.y, std::min(rest, seg), p->point.x, p->point.y, &out->x, &out->y);
}

// Quadrants count 1 to 4 from right and above through left and above, left and below, to right and
// below. A point on an axis counts as left or below, so the centre itself gives 3. Differences are
// 64-bit because two Fixed values can be too far apart for one.
int PointQuadrant(Fixed cx, Fixed cy, Fixed x, Fixed y) {
  const bool right = static_cast<int64_t>(x) - cx > 0;
  const bool above = static_cast<int64_t>(y) - cy > 0;
  if (above) return right ? 1 : 2;
  return right ? 4 : 3;
}

// ---- the matching record ----
MatchEntry& MatchRec::At(int32_t index, int32_t m) {
  if (index < 0) RaiseFailure(kFailNoMemory, index);
  // Growing can move the table, so a reference obtained from At must not be kept across a call
  // with an index past the end.
  if (static_cast<size_t>(index) >= table.size()) table.resize(static_cast<size_t>(index) + 1);
  return table[static_cast<size_t>(index)].master[m];
}

namespace {

// The index is the descriptor bit: 0 to 3 turns, 4 to 7 box sides, 8 and 9 tangent points, 10 and
// 11 flat or upright, 12 doubling back, 13 to 20 directions in and out. The sum is 194, the
// threshold when no weight is raised.
constexpr int32_t kDefaultWeights[kMatchFeatures] = {10, 10, 10, 10, 8, 8, 8, 8, 8, 8, 8,
                                                     8,  10, 10, 10, 10, 10, 10, 10, 10, 10};
// The opposite of each feature and the factor of its penalty (0: none).
constexpr int kOpposite[kMatchFeatures] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, -1, 15, 16, 13, 14, 19, 20, 17, 18};
// The factor multiplies the weight of the candidate's bit: a turn of weight 10 against the
// opposite turn costs 40.
constexpr int kPenalty[kMatchFeatures] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 10, 10, 0, 2, 2, 2, 2, 2, 2, 2, 2};

uint16_t Frac(MatchRec* r, int32_t triple, int32_t m) { return r->At(triple, m).fraction; }
// In the reference master, slot number and triple number are the same, so its fraction column also
// gives the place of each slot.
uint16_t RefFrac(MatchRec* r, int32_t slot) { return r->At(slot, r->ref).fraction; }

// True only if a is positive and strictly larger than b in size, so an exact diagonal belongs to
// neither axis.
bool Mostly(int64_t a, int64_t b) { return a > std::llabs(b); }

// The turning bits and shape bits of every anchor of master m.
void Describe(MatchRec* rec, int32_t m, bool closed) {
  Obj c = rec->contours[m];
  const int32_t t = rec->triples[m];
  std::vector<PathTriple> tr(static_cast<size_t>(t));
  for (int32_t j = 0; j < t; ++j) tr[static_cast<size_t>(j)] = TripleAt(c, j);
  auto anchor = [&](int32_t j) { return tr[static_cast<size_t>(j)].anchor; };
  auto desc = [&](int32_t j) -> uint32_t& { return rec->At(j, m).descriptor; };
  // The walk is seeded with the first edge, so anchor 0 sees no change of direction and gets no
  // turning bit.
  int64_t px = static_cast<int64_t>(anchor(1).x) - anchor(0).x;
  int64_t py = static_cast<int64_t>(anchor(1).y) - anchor(0).y;
  // An open contour has no edge after its last anchor, while a closed one has the edge back to
  // anchor 0.
  const int32_t last = closed ? t - 1 : t - 2;
  for (int32_t j = 0; j <= last; ++j) {
    const int32_t nx = (j + 1) % t;
    const int64_t dx = static_cast<int64_t>(anchor(nx).x) - anchor(j).x;
    const int64_t dy = static_cast<int64_t>(anchor(nx).y) - anchor(j).y;
    uint32_t bits = 0;
    if ((py > 0) != (dy > 0)) {
      const uint32_t b = dy <= 0 ? 0x1u : 0x2u;
      bits |= b;
      // In a level run the turn shows only where the run is left, so the anchors before it on the
      // same level get the bit too. For heights 10, 0, 0, 10 the change is seen at the third
      // anchor and also marked on the second.
      for (int32_t k = j - 1; k >= 1 && anchor(k).y == anchor(j).y; --k) desc(k) |= b;
    }
    if ((px < 0) != (dx < 0)) {
      const uint32_t b = dx < 0 ? 0x4u : 0x8u;
      bits |= b;
      for (int32_t k = j - 1; k >= 1 && anchor(k).x == anchor(j).x; --k) desc(k) |= b;
    }
    px = dx;
    py = dy;
    desc(j) = bits;
  }
  const FixRect& box = rec->boxes[m];
  for (int32_t j = 0; j < t; ++j) {
    const PathTriple& p = tr[static_cast<size_t>(j)];
    uint32_t bits = 0;
    if (p.anchor.y == box.top) bits |= 0x10;
    if (p.anchor.y == box.bottom) bits |= 0x20;
    if (p.anchor.x == box.left) bits |= 0x40;
    if (p.anchor.x == box.right) bits |= 0x80;
    // A handle lying on its anchor has no direction, so the neighbouring anchor stands in for it.
    // At the ends of an open contour the neighbour is the anchor itself, the vector is zero and no
    // direction bit is set.
    const bool outOn = p.out.x == p.anchor.x && p.out.y == p.anchor.y;
    const bool inOn = p.in.x == p.anchor.x && p.in.y == p.anchor.y;
    const int32_t next = closed ? (j + 1) % t : std::min(j + 1, t - 1);
    const int32_t prev = closed ? (j + t - 1) % t : std::max(j - 1, 0);
    const PathPoint& to = outOn ? anchor(next) : p.out;
    const PathPoint& from = inOn ? anchor(prev) : p.in;
    const int64_t ox = static_cast<int64_t>(to.x) - p.anchor.x, oy = static_cast<int64_t>(to.y) - p.anchor.y;
    const int64_t ix = static_cast<int64_t>(p.anchor.x) - from.x, iy = static_cast<int64_t>(p.anchor.y) - from.y;
    if (Mostly(-iy, ix)) bits |= 0x2000;
    if (Mostly(oy, ox)) bits |= 0x4000;
    if (Mostly(iy, ix)) bits |= 0x8000;
    if (Mostly(-oy, ox)) bits |= 0x10000;
    if (Mostly(-ix, iy)) bits |= 0x20000;
    if (Mostly(ox, oy)) bits |= 0x40000;
    if (Mostly(ix, iy)) bits |= 0x80000;
    if (Mostly(-ox, oy)) bits |= 0x100000;
    if ((ox != 0 || oy != 0) && (ix != 0 || iy != 0)) {
      // Both sides may lean by at most one in four: a run of 100 with a rise of 25 counts as flat,
      // with 26 it does not.
      if (4 * std::llabs(iy) <= std::llabs(ix) && 4 * std::llabs(oy) <= std::llabs(ox)) bits |= 0x400;
      if (4 * std::llabs(ix) <= std::llabs(iy) && 4 * std::llabs(ox) <= std::llabs(oy)) bits |= 0x800;
    }
    if (p.anchor.flags == kPointTangent) {
      // The first bit marks a curve running into a straight side, the second a straight side
      // running into a curve.
      if (outOn && !inOn) bits |= 0x100;
      if (inOn && !outOn) bits |= 0x200;
    }
    auto both = [&](uint32_t a, uint32_t b) { return (bits & a) && (bits & b); };
    // Each pair is an arrival and a departure in opposite directions, such as arriving downwards
    // and leaving upwards, so the contour doubles back here.
    if (both(0x2000, 0x4000) || both(0x8000, 0x10000) || both(0x20000, 0x40000) || both(0x80000, 0x100000)) {
      bits |= 0x1000;
    }
    // Added with or, because the first loop has already put the turning bits there.
    desc(j) |= bits;
    rec->At(j, m).score = 0;
    // A match of 0 means that no partner is found yet. That is free for use because triple 0 is
    // paired with slot 0 from the start.
    rec->At(j, m).match = 0;
  }
}

// Compares where each master's first anchor lies around the centre of its own box, so size and
// position of the masters do not matter.
bool QuadrantsAgree(MatchRec* rec) {
  int first = 0;
  for (int32_t m = 0; m < rec->count; ++m) {
    const FixRect& b = rec->boxes[m];
    const PathTriple t0 = TripleAt(rec->contours[m], 0);
    const Fixed cx = static_cast<Fixed>((static_cast<int64_t>(b.left) + b.right) >> 1);
    const Fixed cy = static_cast<Fixed>((static_cast<int64_t>(b.bottom) + b.top) >> 1);
    const int q = PointQuadrant(cx, cy, t0.anchor.x, t0.anchor.y);
    if (m == 0) {
      first = q;
    } else if (q != first) {
      return false;
    }
  }
  return true;
}

// Announces a changed character to the document manager of the open font
// document that holds it.
void AnnounceChanged(Obj character) {
  if (!character || !ObjectIsKindOf(character, kClass_TagDict)) return;
  struct Find {
    Obj font;
    Obj manager = nullptr;
  } find{TagDictGet(character, tag::font)};
  if (!find.font) return;
  ForEachFontDocument(
      [](Obj doc, void* data) {
        auto* f = static_cast<Find*>(data);
        // The first open document with the same font that yields a manager wins; later ones are
        // passed over.
        if (!f->manager && TagDictGet(doc, tag::font) == f->font) f->manager = TagDictGet(doc, tag::DocMan);
      },
      &find);
  if (find.manager) Send<sel::DMDictChanged_t>(find.manager, character, TagNameOf(tag::path), 2);
}

// The segment of the contour nearest (x, y): its start triple, or -1.
int32_t NearestSegment(Obj c, Fixed x, Fixed y) {
  const int32_t n = Send<sel::PathCountTriples_t>(c);
  int32_t best = -1;
  double bestD = 0;
  for (int32_t k = 0; k < n; ++k) {
    PathTriple a, b;
    Send<sel::PathGetTriple_t>(c, k, &a);
    // The last anchor of an open contour starts no segment and is skipped. If that leaves none,
    // the result stays -1, which InsertCornerNear handles.
    if (Send<sel::PathNextConnectedTriple_t>(c, k, +1, &b) < 0) continue;
    const FixBezier seg{{a.anchor.x, a.anchor.y}, {a.out.x, a.out.y}, {b.in.x, b.in.y}, {b.anchor.x, b.anchor.y}};
    const Fixed t = std::clamp<Fixed>(BezierNearestParam(seg, x, y), 0, kFixedOne);
    FixBezierPoly poly;
    BezierToPoly(seg, &poly);
    FixPoint p;
    BezierPolyEval(poly, t, &p);
    const double d = std::hypot(static_cast<double>(p.x) - x, static_cast<double>(p.y) - y);
    // The strict comparison keeps the earlier segment on a tie, as at an anchor shared by two
    // segments.
    if (best < 0 || d < bestD) {
      best = k;
      bestD = d;
    }
  }
  return best;
}

// Inserts a corner point on contour c at the place nearest (x, y); a contour
// without a segment gets a copy of its anchor.
void InsertCornerNear(Obj c, int32_t k, Fixed x, Fixed y) {
  PointEditResult result;
  if (k >= 0) {
    PathInsertPointNear(c, k, x, y, kPointCorner, true, &result);
    return;
  }
  const int32_t n = Send<sel::PathCountTriples_t>(c);
  if (n == 0) return;
  PathTriple t = TripleAt(c, n - 1);
  const FixPoint a{t.anchor.x, t.anchor.y};
  // All three points are the same, so the copy has no handles and adds no length.
  TripleMake(&t, a, a, a, kPointCorner);
  Send<sel::PathInsertTriple_t>(c, n - 1, false, &t);
}

// Fractions of an overflowed total would mean nothing, so the operation fails before they are
// used.
void CheckMeasurable(const PortPolyline& p) {
  if (p.total == kPolylineOverflow) RaiseFailure(kFailPathTooComplex, 0);
}

}  // namespace

// ---- the steps ----
bool MatchSetup(MatchRec* rec) {
  if (rec->count < 1 || rec->count > kMaxMasters) return false;
  for (int32_t m = 0; m < rec->count; ++m) {
    if (!rec->contours[m] || !ObjectIsKindOf(rec->contours[m], kClass_CubicPath)) return false;
  }
  const bool closed = Send<sel::IsClosed_t>(rec->contours[0]);
  int32_t most = -1;
  for (int32_t m = 0; m < rec->count; ++m) {
    Obj c = rec->contours[m];
    // Every master needs two anchors to be described, and all must be open
    // or all closed for their fractions to mean the same.
    if (Send<sel::IsClosed_t>(c) != closed) return false;
    PathBBoxCalc(c, &rec->boxes[m]);
    rec->triples[m] = Send<sel::PathCountTriples_t>(c);
    // Two triples are the least that Describe can read, and they keep the division for step away
    // from zero.
    if (rec->triples[m] < 2 || rec->triples[m] > 0x7FF0) return false;
    // The first master with the most triples becomes the reference, so its triples supply the
    // initial slots.
    if (rec->triples[m] > most) {
      most = rec->triples[m];
      rec->ref = m;
    }
  }
  const int32_t s = most;
  // step is the even spacing of the reference's anchors as a fraction: 5 triples give 16384, and a
  // tolerance of 32768.
  rec->step = 0x10000 / (s - 1);
  rec->tol = 2 * rec->step;

  // Start points: an open contour's start is one of its ends and stays.
  if (closed) {
    for (int side = 4; !QuadrantsAgree(rec);) {
      side = side % 4 + 1;
      for (int32_t m = 0; m < rec->count; ++m) {
        const int32_t e = PathExtremeTriple(rec->contours[m], side);
        // All masters are turned to the same extreme in each round. A result of 0 needs no change,
        // as that triple is already the first.
        if (e > 0) Send<sel::PathSetFirstTriple_t>(rec->contours[m], e, nullptr);
      }
      if (side == 4) return false;
    }
  }

  // The fresh table matters, since Describe adds bits to descriptors. The room beyond s holds the
  // closing entry made below.
  rec->table.assign(static_cast<size_t>(s) + 2, MatchSlot{});
  rec->slots = s;
  for (int32_t m = 0; m < rec->count; ++m) {
    rec->polylines[m] = PathFlatten(rec->contours[m]);
    CheckMeasurable(rec->polylines[m]);
    for (int32_t j = 0; j < rec->triples[m]; ++j) {
      const PathTriple t = TripleAt(rec->contours[m], j);
      // The triples are visited in path order because the polyline cursor only moves forward here.
      rec->At(j, m).fraction = ToFraction(PolylineFractionAt(&rec->polylines[m], t.anchor.x, t.anchor.y));
    }
    Describe(rec, m, closed);
  }
  // Must run before the closing entries are added, or the repeated start would be counted as
  // another occurrence of its features.
  MatchWeighFeatures(rec);
  // Pairs both ends in advance, so every search between slots has a bound. Triple 0 is taken, and
  // its copy after the last triple gets fraction 0xFFFF and the last slot. With 5 triples in the
  // reference and 4 in master m, slot 5 is paired with index 4.
  for (int32_t m = 0; m < rec->count; ++m) {
    const int32_t t = rec->triples[m];
    MatchEntry& e0 = rec->At(0, m);
    e0.descriptor |= kMatchTaken;
    e0.score = 0x7FFF;
    const uint32_t d0 = e0.descriptor;
    rec->At(t, m).descriptor = d0;
    rec->At(t, m).fraction = 0xFFFF;
    rec->At(s, m).match = static_cast<uint16_t>(t);
    rec->At(s, m).score = 0x7FFF;
    rec->triples[m] = t + 1;
  }
  rec->slots = s + 1;
  return true;
}

// Raises the weight of features that occur at about the same places in all masters. The nth
// occurrences are compared round by round; a single disagreement leaves the feature at its default
// weight.
void MatchWeighFeatures(MatchRec* rec) {
  std::copy(std::begin(kDefaultWeights), std::end(kDefaultWeights), rec->weights);
  for (int bit = 0; bit <= 12; ++bit) {
    const uint32_t mask = 1u << bit;
    int32_t cursor[kMaxMasters];
    std::fill(cursor, cursor + kMaxMasters, 1);
    int32_t agreements = 0;
    bool agree = true;
    for (;;) {
      uint16_t f[kMaxMasters];
      bool any = false;
      for (int32_t m = 0; m < rec->count; ++m) {
        int32_t k = cursor[m];
        while (k < rec->triples[m] && !(rec->At(k, m).descriptor & mask)) ++k;
        if (k < rec->triples[m]) {
          f[m] = Frac(rec, k, m);
          cursor[m] = k + 1;
          any = true;
        } else {
          // A master that has run out of occurrences stands at the end of the contour, so an
          // occurrence elsewhere close to the end still agrees.
          f[m] = 0xFFFF;
          cursor[m] = rec->triples[m];
        }
      }
      if (!any) break;
      for (int32_t m = 1; m < rec->count && agree; ++m) {
        // The 16-bit cast measures around the contour: 0xFFF0 and 0x0010 differ by 32, not by
        // nearly the whole length.
        const int32_t diff = std::abs(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(f[m] - f[0]))));
        if (diff >= rec->tol) agree = false;
      }
      if (!agree) break;
      ++agreements;
    }
    // One common occurrence is not enough. From two on the weight is squared, 10 becoming 100 and
    // 8 becoming 64.
    if (agree && agreements > 1) rec->weights[bit] *= rec->weights[bit];
  }
  rec->threshold = 0;
  for (int32_t w : rec->weights) rec->threshold += w;
}

// Rates a candidate by shared and opposite features, then by position. dd compares the advance
// since an earlier pair, ahead the plain fractions. One shared feature of weight 10 with both
// distances below half a step gives 10 + 2 * (4 + 8) = 34.
int32_t MatchScore(const MatchRec& rec, uint32_t reference, uint32_t candidate, int32_t dd, int32_t ahead) {
  int32_t score = 0;
  for (int bit = 0; bit < kMatchFeatures; ++bit) {
    if (!(candidate & (1u << bit))) continue;
    if (reference & (1u << bit)) {
      score += rec.weights[bit];
    } else if (kOpposite[bit] >= 0 && (reference & (1u << kOpposite[bit]))) {
      score -= kPenalty[bit] * rec.weights[bit];
    }
  }
  for (const int32_t x : {dd, ahead}) {
    const int32_t a = std::abs(x);
    if (a < rec.step) {
      score += 4;
    } else if (x > rec.step) {
      score -= 4;
    }
    if (a < rec.step / 2) {
      score += 8;
    } else if (x > rec.tol) {
      score -= 16;
    }
  }
  return static_cast<int16_t>(std::clamp(score, -32768, 32767));
}

// Searches strictly before slot. Falling back to 0 is valid because slot 0 stands for triple 0,
// which its match of 0 also names.
int32_t MatchPrevSlot(MatchRec* rec, int32_t slot, int32_t m) {
  for (int32_t s = std::min(slot, rec->slots) - 1; s > 0; --s) {
    if (rec->At(s, m).match != 0) return s;
  }
  return 0;
}

int32_t MatchNextSlot(MatchRec* rec, int32_t slot, int32_t m) {
  for (int32_t s = slot + 1; s < rec->slots; ++s) {
    if (rec->At(s, m).match != 0) return s;
  }
  // The last slot was paired by MatchSetup, so it serves as the bound when nothing nearer is
  // paired.
  return rec->slots - 1;
}

// One sweep over the slots that pairs each still empty one with its best candidate above the
// threshold. Pairs from earlier passes stay, and the sweep keeps partners in path order.
void MatchPass(MatchRec* rec) {
  rec->bestRejected = 0;
  int32_t lastTaken[kMaxMasters] = {};
  int32_t lastSlot[kMaxMasters] = {};
  for (int32_t r = 1; r < rec->slots; ++r) {
    const uint32_t refDesc = rec->At(r, rec->ref).descriptor;
    for (int32_t m = 0; m < rec->count; ++m) {
      if (m == rec->ref) {
        MatchEntry& e = rec->At(r, m);
        e.descriptor |= kMatchTaken;
        e.score = 0x7FFF;
        e.match = static_cast<uint16_t>(r);
        continue;
      }
      const int32_t t = rec->triples[m];
      const int32_t base = MatchPrevSlot(rec, lastSlot[m], m);
      const int32_t fRef = RefFrac(rec, r);
      const int32_t dRef = fRef - RefFrac(rec, base);
      const int32_t fBase = Frac(rec, rec->At(base, m).match, m);
      // Starting after the last partner keeps pairs from crossing; the loop below then drops
      // triples lagging by tol or more.
      int32_t k = lastTaken[m] + 1;
      while (k < t && fRef - Frac(rec, k, m) >= rec->tol) ++k;
      if (rec->At(r, m).match != 0) {
        lastSlot[m] = r;
        lastTaken[m] = rec->At(r, m).match;
        continue;
      }
      int32_t best = 0, winner = -1;
      for (int32_t i = k; i < std::min(k + rec->window, t); ++i) {
        const MatchEntry& c = rec->At(i, m);
        // A taken triple belongs to a later slot, so going past it would cross that pair. Too far
        // ahead also ends the search, since later triples lie further on still.
        if ((c.descriptor & kMatchTaken) || c.fraction - fRef > rec->tol) break;
        const int32_t score = MatchScore(*rec, refDesc, c.descriptor, (c.fraction - fBase) - dRef, c.fraction - fRef);
        // Only positive scores count, and the earlier triple wins a tie.
        if (score > best) {
          best = score;
          winner = i;
        }
      }
      MatchEntry& e = rec->At(r, m);
      e.score = static_cast<uint16_t>(std::max<int32_t>(e.score, best));
      if (winner >= 0 && best > rec->threshold) {
        rec->At(winner, m).descriptor |= kMatchTaken;
        rec->At(r, m).match = static_cast<uint16_t>(winner);
        lastTaken[m] = winner;
        lastSlot[m] = r;
      } else {
        // The best score turned down sets the threshold of the next pass.
        rec->bestRejected = std::max(rec->bestRejected, best);
      }
    }
  }
}

// Opens an empty slot at s by moving the later ones up, last first so that none is overwritten
// before it is copied.
void MatchInsertSlot(MatchRec* rec, int32_t s, int32_t m, uint16_t fraction) {
  const int32_t ref = rec->ref;
  rec->At(rec->slots, 0);  // room for the new last slot
  for (int32_t p = rec->slots - 1; p >= s; --p) {
    for (int32_t o = 0; o < rec->count; ++o) {
      const MatchEntry from = rec->At(p, o);
      MatchEntry& to = rec->At(p + 1, o);
      // Score, match and insertAt belong to the slot and move for every master. Descriptor and
      // fraction belong to a triple, so they move only for the reference, whose triples are
      // numbered like the slots.
      to.score = from.score;
      to.match = from.match;
      to.insertAt = from.insertAt;
    }
    const MatchEntry from = rec->At(p, ref);
    MatchEntry& to = rec->At(p + 1, ref);
    to.descriptor = from.descriptor;
    to.fraction = p < rec->triples[ref] ? from.fraction : 0xFFFF;
  }
  // Every master but m (whose extra triple the caller places here) gets an
  // empty place, so that a point is inserted for it too.
  for (int32_t o = 0; o < rec->count; ++o) {
    if (o == m) continue;
    MatchEntry& e = rec->At(s, o);
    e.score = 0;
    e.match = 0;
    e.insertAt = 0;
  }
  MatchEntry& r = rec->At(s, ref);
  r.descriptor = kMatchInsertedSlot;
  r.fraction = fraction;
  ++rec->triples[ref];
  ++rec->slots;
}

// Gives slots to triples that no reference anchor was paired with. If slots 3 and 4 hold triples 3
// and 6, triple 4 gets a new slot 4, and the next round, starting there, gives triple 5 slot 5.
// The bound is read anew each time because slots grows.
void MatchResolveExtras(MatchRec* rec) {
  for (int32_t r = 0; r < rec->slots - 1; ++r) {
    for (int32_t m = 0; m < rec->count; ++m) {
      if (m == rec->ref) continue;
      const int32_t nx = MatchNextSlot(rec, r, m);
      const int32_t pv = MatchPrevSlot(rec, r, m);
      const int32_t found = rec->At(r, m).match;
      const int32_t bN = rec->At(nx, m).match;
      const int32_t bP = rec->At(pv, m).match;
      const int32_t gap = bN - found;
      if (bN - bP == 1 || gap == 1) continue;
      const int32_t cur = found != 0 ? found : bP;
      if (nx - r >= gap || cur + 1 >= bN) continue;
      // Master m's triple cur + 1 has no partner: it gets a slot of its own.
      MatchEntry& next = rec->At(r + 1, rec->ref);
      // A slot just inserted for another master is shared if this one has no partner there, so
      // extras at the same place do not add a point twice.
      if (!(next.descriptor & kMatchInsertedSlot) || rec->At(r + 1, m).match != 0) {
        const int32_t fR = RefFrac(rec, r), fN = RefFrac(rec, nx);
        const int32_t fc = Frac(rec, cur, m), fc1 = Frac(rec, cur + 1, m), fb = Frac(rec, bN, m);
        int32_t f = fR;
        // Places the slot in proportion to the master's own spacing. Slots at 1000 and 2000 and
        // triples at 500, 600 and 900 give 1000 + 1000 * 100 / 400 = 1250. A result not strictly
        // between the slots is replaced by their middle.
        if (fb != fc) f = fR + static_cast<int32_t>(static_cast<int64_t>(fN - fR) * (fc1 - fc) / (fb - fc));
        if (f <= fR || f >= fN) f = (fR + fN) >> 1;
        MatchInsertSlot(rec, r + 1, m, static_cast<uint16_t>(std::clamp(f, 0, 0xFFFF)));
      }
      rec->At(cur + 1, m).descriptor |= kMatchTaken;
      rec->At(r + 1, m).match = static_cast<uint16_t>(cur + 1);
      rec->At(r + 1, m).score = 1;
    }
  }
}

// Fills every empty place in two steps: first all fractions are worked out from the paired
// neighbours, then the points are inserted.
void MatchInsertPoints(MatchRec* rec) {
  const int32_t last = rec->slots - 1;
  for (int32_t r = last; r >= 1; --r) {
    for (int32_t m = 0; m < rec->count; ++m) {
      if (m == rec->ref || rec->At(r, m).match != 0) continue;
      const int32_t pv = MatchPrevSlot(rec, r, m), nx = MatchNextSlot(rec, r, m);
      const int32_t fP = RefFrac(rec, pv), fN = RefFrac(rec, nx), fR = RefFrac(rec, r);
      const int32_t fM = Frac(rec, rec->At(pv, m).match, m), fM2 = Frac(rec, rec->At(nx, m).match, m);
      // For slots at 1000, 1500 and 2000 and paired triples at 3000 and 5000 the new point goes to
      // 4000. Slots with equal fractions use the middle.
      const double ratio = fN != fP ? static_cast<double>(fR - fP) / (fN - fP) : 0.5;
      const int32_t f = fM + static_cast<int32_t>(std::lround(ratio * (fM2 - fM)));
      rec->At(r, m).insertAt = static_cast<uint16_t>(std::clamp(f, 0, 0xFFFF));
    }
  }
  // Goes forwards, so that the places before r are already filled and the new point belongs on the
  // segment starting at triple r - 1.
  for (int32_t r = 1; r <= last; ++r) {
    for (int32_t m = 0; m < rec->count; ++m) {
      if (rec->At(r, m).match != 0) continue;
      const uint16_t f = m == rec->ref ? RefFrac(rec, r) : rec->At(r, m).insertAt;
      FixPoint p;
      // The polylines still hold the contours as MatchSetup measured them, so points inserted on
      // the way do not shift later fractions.
      PolylinePointAtFraction(&rec->polylines[m], f, &p);
      Obj c = rec->contours[m];
      int32_t k = std::min(r - 1, Send<sel::PathCountTriples_t>(c) - 1);
      // The last anchor of an open contour has no segment after it: the
      // point goes on the segment before.
      if (k > 0 && Send<sel::PathNextConnectedTriple_t>(c, k, +1, nullptr) < 0) --k;
      if (k < 0 || Send<sel::PathNextConnectedTriple_t>(c, k, +1, nullptr) < 0) continue;
      PointEditResult result;
      PathInsertPointNear(c, k, p.x, p.y, kPointCorner, true, &result);
      rec->changed[m] = true;
      ++rec->triples[m];
    }
  }
}

namespace {
// Masters with the same number of triples (all open or all closed) already
// have a partner for every anchor.
bool AlreadyCorresponding(const MatchRec& rec) {
  for (int32_t m = 0; m < rec.count; ++m) {
    Obj c = rec.contours[m];
    // For m = 0 this checks contours[0] itself, before it is sent any message.
    if (!c || !ObjectIsKindOf(c, kClass_CubicPath) ||
        Send<sel::IsClosed_t>(c) != Send<sel::IsClosed_t>(rec.contours[0]) ||
        Send<sel::PathCountTriples_t>(c) != Send<sel::PathCountTriples_t>(rec.contours[0])) {
      return false;
    }
  }
  return true;
}
}  // namespace

// Returns true also when nothing had to be inserted, and false when the contours cannot be
// matched. characters runs parallel to contours and may be null or shorter.
bool MatchMasterContours(Obj contours, Obj characters) {
  if (!contours) return false;
  const int32_t n = MListSize(contours);
  if (n < 1 || n > kMaxMasters) return false;
  MatchRec rec;
  rec.count = n;
  for (int32_t m = 0; m < n; ++m) rec.contours[m] = MListAt(contours, m);
  // Feature matching could pair such masters otherwise and insert points
  // that no master needs.
  if (AlreadyCorresponding(rec)) return true;
  if (!MatchSetup(&rec)) return false;
  rec.window = 9;
  rec.threshold >>= 2;
  // Sure pairs are made first, since they limit the choice for weaker ones. A rejected score is
  // never above the threshold, so each pass at least halves it and the loop ends: 48 with a best
  // rejected score of 46 gives 23, and the next value is at most 11.
  while (rec.threshold > 20) {
    MatchPass(&rec);
    rec.window = 4;
    rec.threshold = rec.bestRejected >> 1;
  }
  // The last pass accepts any positive score; what is still unpaired then gets slots or new
  // points.
  rec.threshold = 0;
  MatchPass(&rec);
  MatchResolveExtras(&rec);
  MatchInsertPoints(&rec);
  for (int32_t m = 0; m < n; ++m) {
    if (rec.changed[m]) AnnounceChanged(ListAt(characters, m));
  }
  return true;
}

// ---- length equalising ----
namespace {
// Inserts into `into` a point at the place of every anchor k (from `from`
// to count - 2) of `other`, by fraction of length.
void InsertAtPlacesOf(Obj into, Obj intoClone, PortPolyline* intoLine, Obj other, PortPolyline* otherLine,
                      int32_t from) {
  const int32_t n = Send<sel::PathCountTriples_t>(intoClone);
  const int32_t m = Send<sel::PathCountTriples_t>(other);
  // Both lines are used again with their roles swapped, so the cursors must start over for each
  // call.
  PolylineRewind(intoLine);
  PolylineRewind(otherLine);
  for (int32_t k = from; k <= m - 2; ++k) {
    FixPoint target;
    // A single anchor has no length to take a fraction of, so all new points go onto it.
    if (n < 2) {
      const PathTriple only = TripleAt(intoClone, 0);
      target = FixPoint{only.anchor.x, only.anchor.y};
    } else {
      const PathTriple t = TripleAt(other, k);
      PolylinePointAtFraction(intoLine, PolylineFractionAt(otherLine, t.anchor.x, t.anchor.y), &target);
    }
    // The segment is looked up anew each time because every insertion renumbers the triples of
    // into.
    InsertCornerNear(into, NearestSegment(into, target.x, target.y), target.x, target.y);
  }
}
}  // namespace

// Each contour gets a point for every inner anchor of the other, so both end with n + m - 2: 3 and
// 5 triples both become 6. A contour with one triple takes the other's start as well and reaches
// its count, while the other stays as it is.
void ContoursEqualizeByLength(Obj a, Obj b) {
  if (!a || !b || !ObjectIsKindOf(a, kClass_CubicPath) || !ObjectIsKindOf(b, kClass_CubicPath)) return;
  const int32_t n = Send<sel::PathCountTriples_t>(a), m = Send<sel::PathCountTriples_t>(b);
  if (n == m || n == 0 || m == 0) return;
  // Both directions are measured on clones, so the points added to a do not count as anchors when
  // b is filled.
  Obj ca = ObjectRetain(Send<sel::Clone_t>(a));
  Obj cb = ObjectRetain(Send<sel::Clone_t>(b));
  try {
    PortPolyline pa = PathFlatten(ca), pb = PathFlatten(cb);
    CheckMeasurable(pa);
    CheckMeasurable(pb);
    InsertAtPlacesOf(a, ca, &pa, cb, &pb, n != 1 ? 1 : 0);
    InsertAtPlacesOf(b, cb, &pb, ca, &pa, m != 1 ? 1 : 0);
  } catch (...) {
    ObjectRelease(ca);
    ObjectRelease(cb);
    throw;
  }
  ObjectRelease(ca);
  ObjectRelease(cb);
}

}  // namespace kip
