// Queries on the command list, zone and stem look-ups and comparisons, the
// distance measures, stem centring and the autohinting aids.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {
// Master 0's first point of node i; (0, 0) for a node without points.
SPOINT FirstPoint(const CONTOUR& c, int32_t i) {
  // The count is tested before the point is fetched, so a missing node and one without points both
  // end in a default SPOINT.
  const NODE* n = c.GetNode(i);
  return n != nullptr && n->PointCount() > 0 ? *n->PointAt(c.Masters(), 0, 0) : SPOINT();
}
}  // namespace

// --- command list ---------------------------------------------------------------------

int TTH_INTERPRETER::FindAlign(bool horizontal, int32_t point) const {
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    if (c->points[0] != point) continue;
    // A vertical search accepts the plain alignment and both zone alignments, so a point tied to a
    // top or bottom zone is found as well. The first match in list order wins.
    if (horizontal ? c->kind == kTthAlignH
                   : (c->kind == kTthAlignV || c->kind == kTthAlignTop || c->kind == kTthAlignBottom)) {
      return i;
    }
  }
  return -1;
}

// The second operand, points[1], takes no part in the match, so commands that differ just there
// count as the same and the first one in the list is returned.
int TTH_INTERPRETER::FindCommand(int kind, int32_t op1, int32_t op3, int32_t op4) const {
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    if (c->kind == kind && c->points[0] == op1 && c->points[2] == op3 && c->points[3] == op4) return i;
  }
  return -1;
}

// skip is a position in the command list, not a point number. It lets a caller leave out the
// command it is working on; -1 leaves out none.
int TTH_INTERPRETER::FindReferencing(bool x, int skip, int32_t point) const {
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    if (i != skip && c->IsX() == x && c->IsReferencePoint(point)) return i;
  }
  return -1;
}

int TTH_INTERPRETER::FindMoving(bool x, int skip, int32_t point) const {
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    if (i != skip && c->IsX() == x && c->MovesPoint(point)) return i;
  }
  return -1;
}

namespace {
// Deletes the commands that pred accepts and keeps the others in their old order. The list owns
// its commands, so a removed one is freed here. Positions obtained earlier from the Find methods
// no longer hold afterwards, since later commands move up.
template <typename Pred>
void RemoveIf(DYNARRAY<TTH_COMMAND*>& list, Pred pred) {
  DYNARRAY<TTH_COMMAND*> kept;
  for (int i = 0; i < list.Count(); ++i) {
    TTH_COMMAND* c = *list.At(i);
    if (pred(c)) {
      delete c;
    } else {
      kept.Append(&c);
    }
  }
  // The list still holds pointers to deleted commands at this point, so it is emptied before the
  // survivors go back in.
  list.RemoveAll();
  for (int i = 0; i < kept.Count(); ++i) list.Append(kept.At(i));
}
}  // namespace

void TTH_INTERPRETER::RemoveDeltas() {
  RemoveIf(commands, [](const TTH_COMMAND* c) { return IsTthDelta(c->kind); });
}
void TTH_INTERPRETER::RemoveFinalDeltas() {
  RemoveIf(commands, [](const TTH_COMMAND* c) { return c->kind == kTthFinalDeltaH || c->kind == kTthFinalDeltaV; });
}
void TTH_INTERPRETER::RemoveAxis(bool x) {
  RemoveIf(commands, [x](const TTH_COMMAND* c) { return c->IsX() == x; });
}

// --- zones and stems --------------------------------------------------------------------

int TTH_INTERPRETER::FindZone(int32_t y) const {
  // Bottom zones are numbered from 0 and top zones follow from nb on; ZoneAt and CompareHintLinks
  // rely on the same numbering. Bottom zones are tried first, so they win where both kinds would
  // match.
  const int nb = static_cast<int>(bottomZonesFU.size());
  for (int i = 0; i < nb; ++i) {
    const TTH_ZONE& z = bottomZonesFU[static_cast<size_t>(i)];
    const int32_t a = z.position - z.height, b = z.position;
    // Two units of slack are allowed on either side, and min and max make the test work for a
    // negative height too. A bottom zone at 0 with height 15 spans -15 to 0 and so accepts -17 to
    // 2.
    if (std::min(a, b) - 2 <= y && y <= std::max(a, b) + 2) return i;
  }
  for (size_t i = 0; i < topZonesFU.size(); ++i) {
    const TTH_ZONE& z = topZonesFU[i];
    const int32_t a = z.position, b = z.position + z.height;
    if (std::min(a, b) - 2 <= y && y <= std::max(a, b) + 2) return nb + static_cast<int>(i);
  }
  return -1;
}

// Picks the stem whose width is closest to the distance along the axis, then lets CheckStemX or
// CheckStemY give the final answer for that candidate. An empty stem list gives -1.
int TTH_INTERPRETER::NearestStem(bool x, double dx, double dy) const {
  const double d = std::fabs(x ? dx : dy);
  const std::vector<TTH_STEM>& stems = x ? stemsVFU : stemsHFU;
  int best = -1;
  double bestDiff = 1e10;
  for (size_t i = 0; i < stems.size(); ++i) {
    const double diff = std::fabs(d - stems[i].width);
    // The strict comparison keeps the earlier stem when two widths are equally close.
    if (diff < bestDiff) {
      bestDiff = diff;
      best = static_cast<int>(i);
    }
  }
  if (best < 0) return -1;
  // The cap keeps the multiplication by 64 inside 32 bits: 33554431 * 64 is 2147483584. Below it
  // the fraction is simply dropped, so 80.7 becomes 80 and is passed on as 5120.
  const double t = std::min(std::trunc(d), 33554431.0);
  const auto distance = static_cast<int32_t>(t) * 64;
  return x ? CheckStemX(best, distance) : CheckStemY(best, distance);
}

int TTH_INTERPRETER::FindStem(bool x, int32_t p, int32_t q) const {
  double dx = 0, dy = 0;
  // The outline is preferred because it is already in font units. When there is no glyph, or an
  // index lies outside it, the unhinted points serve instead.
  if (glyph_ != nullptr && p >= 0 && q >= 0 && p < glyph_->Count() && q < glyph_->Count()) {
    const SPOINT a = FirstPoint(*glyph_, p), b = FirstPoint(*glyph_, q);
    dx = static_cast<double>(a.x) - b.x;
    dy = static_cast<double>(a.y) - b.y;
  } else if (p >= 0 && q >= 0 && p < PointCount() && q < PointCount() && size_ > 0) {
    const TTH_POINT& a = unhinted[static_cast<size_t>(p)];
    const TTH_POINT& b = unhinted[static_cast<size_t>(q)];
    // Unhinted coordinates are in 1/64 pixel, so they are divided by 64 and scaled by em over
    // size. With an em of 1000 and size 20, a difference of 128 is 2 pixels, or 100 units. The
    // size_ > 0 test above protects this division.
    const double f = static_cast<double>(em_) / size_;
    dx = ((a.x - static_cast<double>(b.x)) / 64.0) * f;
    dy = ((a.y - static_cast<double>(b.y)) / 64.0) * f;
  } else {
    return -1;
  }
  return NearestStem(x, dx, dy);
}

void TTH_INTERPRETER::ReassignStems() {
  for (int i = 0; i < commands.Count(); ++i) {
    TTH_COMMAND* c = *commands.At(i);
    // The range test covers the single and double links of both axes and depends on their kinds
    // being consecutive values. Links with a negative stem are left alone, so one that FindStem
    // answers with -1 here is skipped by later calls.
    if (c->kind >= kTthSingleLinkH && c->kind <= kTthDoubleLinkV && c->points[2] >= 0) {
      c->points[2] = FindStem(c->IsX(), c->points[0], c->points[1]);
    }
  }
}

void TTH_INTERPRETER::ReassignAlignZones() {
  // The point's height in font units comes from the unscaled points, which
  // are exact (the pixel route would round to whole pixels first).
  auto heightOf = [this](int32_t p) -> int32_t {
    // The last two points are treated like indexes out of range and get height 0, which can still
    // fall inside a zone that contains 0.
    if (p < 0 || p >= PointCount() - 2) return 0;
    return RoundToInt(base[static_cast<size_t>(p)].y / 64.0);
  };
  for (int pass = 0; pass < 2; ++pass) {
    const int kind = pass == 0 ? kTthAlignTop : kTthAlignBottom;
    // The index stored in points[1] counts within this one list, top or bottom by the command's
    // kind. It is not the combined number that FindZone returns.
    const std::vector<TTH_ZONE>& zones = pass == 0 ? topZonesFU : bottomZonesFU;
    for (int i = 0; i < commands.Count(); ++i) {
      TTH_COMMAND* c = *commands.At(i);
      if (c->kind != kind) continue;
      const int32_t y = heightOf(c->points[0]);
      int found = -1;
      for (size_t z = 0; z < zones.size() && found < 0; ++z) {
        const int32_t a = pass == 0 ? zones[z].position : zones[z].position - zones[z].height;
        const int32_t b = pass == 0 ? zones[z].position + zones[z].height : zones[z].position;
        // There is no slack here, unlike in FindZone: the height must lie in the zone, edges
        // included. The loop stops at the first zone that fits.
        if (std::min(a, b) <= y && y <= std::max(a, b)) found = static_cast<int>(z);
      }
      if (found >= 0) {
        c->points[1] = found;
      } else {
        // A point outside every zone of its kind keeps a plain vertical alignment. The new command
        // takes over the same list slot, so the positions of the others stay valid, and the old
        // one is deleted after its point has been read.
        TTH_COMMAND* v = new TTH_COMMAND_ALIGNV(c->points[0], 0);
        *commands.At(i) = v;
        delete c;
      }
    }
  }
}

namespace {
// Turns FindZone's combined number back into a zone and a top flag. Both outputs are left
// untouched when the number is out of range.
bool ZoneAt(const TTH_INTERPRETER& in, int n, TTH_ZONE* z, bool* top) {
  const int nb = static_cast<int>(in.bottomZonesFU.size());
  if (n < 0) return false;
  if (n < nb) {
    *z = in.bottomZonesFU[static_cast<size_t>(n)];
    *top = false;
    return true;
  }
  if (static_cast<size_t>(n - nb) < in.topZonesFU.size()) {
    *z = in.topZonesFU[static_cast<size_t>(n - nb)];
    *top = true;
    return true;
  }
  return false;
}

// Stems are equal when the width and all four thresholds agree. An index outside its list gives 0,
// so a link without a stem (-1) compares as different, even against another -1.
int CompareStems(const std::vector<TTH_STEM>& a, int i, const std::vector<TTH_STEM>& b, int j) {
  if (i < 0 || j < 0 || static_cast<size_t>(i) >= a.size() || static_cast<size_t>(j) >= b.size()) return 0;
  const TTH_STEM& s = a[static_cast<size_t>(i)];
  const TTH_STEM& t = b[static_cast<size_t>(j)];
  return s.width == t.width && std::equal(s.thresholds, s.thresholds + 4, t.thresholds) ? 1 : 0;
}
}  // namespace

// Returns 1 for the same span, 2 when both share a position and this zone has the greater height,
// 3 for a smaller height or an overlap, and 0 for no relation or a bad index. Zone a belongs to
// this interpreter and b to the other.
int TTH_INTERPRETER::CompareZones(const TTH_INTERPRETER& other, int a, int b) const {
  TTH_ZONE za, zb;
  bool ta = false, tb = false;
  if (!ZoneAt(*this, a, &za, &ta) || !ZoneAt(other, b, &zb, &tb)) return 0;
  // The second half recognises one span described from opposite edges: 715 with height -15 equals
  // 700 with height 15. This runs before the kinds are compared, so identical spans match even
  // between a top and a bottom zone.
  if ((za.position == zb.position && za.height == zb.height) ||
      (za.position == zb.position + zb.height && za.height == -zb.height)) {
    return 1;
  }
  if (ta != tb) return 0;
  if (za.position == zb.position) return za.height > zb.height ? 2 : 3;
  const int32_t a0 = std::min<int32_t>(za.position, za.position + za.height);
  const int32_t a1 = std::max<int32_t>(za.position, za.position + za.height);
  const int32_t b0 = std::min<int32_t>(zb.position, zb.position + zb.height);
  const int32_t b1 = std::max<int32_t>(zb.position, zb.position + zb.height);
  // Spans that merely touch count as overlapping. For top zones, 700 with height 15 and 710 with
  // height 20 share 710 to 715 and give 3.
  return a0 <= b1 && b0 <= a1 ? 3 : 0;
}

int TTH_INTERPRETER::CompareVStems(const TTH_INTERPRETER& other, int a, int b) const {
  return CompareStems(stemsVFU, a, other.stemsVFU, b);
}
int TTH_INTERPRETER::CompareHStems(const TTH_INTERPRETER& other, int a, int b) const {
  return CompareStems(stemsHFU, a, other.stemsHFU, b);
}

// --- measures ------------------------------------------------------------------------------

namespace {
// The 64-bit argument lets callers subtract two far-apart coordinates without overflow. Those
// differences are multiples of 64, so the division is exact.
int32_t Px(int64_t v) { return static_cast<int32_t>(v / 64); }
// Counts the whole pixels between p and q, with the sign giving the direction. From 10 to 150 the
// grid lines are 64 and 128, which gives 1; the reverse gives -1. Two points inside one pixel turn
// the sign round: 10 to 50 gives -1. Equal values take the same form as p > q, so 10 and 10 give
// 1, while a value on the grid gives 0.
int32_t Inner(int32_t p, int32_t q) {
  if (p < q) return Px(static_cast<int64_t>(RoundDownToGrid(q)) - RoundUpToGrid(p));
  if (p > q) return Px(static_cast<int64_t>(RoundUpToGrid(q)) - RoundDownToGrid(p));
  return Px(static_cast<int64_t>(RoundUpToGrid(q)) - RoundDownToGrid(p));
}
// The counterpart of Inner, rounding both ends away from each other: 10 to 150 becomes 0 to 192,
// so 3 pixels. Equal values off the grid give -1, and on the grid 0.
int32_t Outer(int32_t p, int32_t q) {
  if (p < q) return Px(static_cast<int64_t>(RoundUpToGrid(q)) - RoundDownToGrid(p));
  if (p > q) return Px(static_cast<int64_t>(RoundDownToGrid(q)) - RoundUpToGrid(p));
  return Px(static_cast<int64_t>(RoundDownToGrid(q)) - RoundUpToGrid(p));
}
}  // namespace

int32_t RoundedDistanceX(const TTH_POINT& p, const TTH_POINT& q) {
  // Each coordinate is rounded before the subtraction, so the result can differ from the rounded
  // distance: 30 and 98 go to 0 and 128 and give 2, although they are just 68 apart.
  return Px(static_cast<int64_t>(RoundToGrid(q.x)) - RoundToGrid(p.x));
}
int32_t RoundedDistanceY(const TTH_POINT& p, const TTH_POINT& q) {
  return Px(static_cast<int64_t>(RoundToGrid(q.y)) - RoundToGrid(p.y));
}
int32_t InnerDistanceX(const TTH_POINT& p, const TTH_POINT& q) { return Inner(p.x, q.x); }
int32_t InnerDistanceY(const TTH_POINT& p, const TTH_POINT& q) { return Inner(p.y, q.y); }
int32_t OuterDistanceX(const TTH_POINT& p, const TTH_POINT& q) { return Outer(p.x, q.x); }
int32_t OuterDistanceY(const TTH_POINT& p, const TTH_POINT& q) { return Outer(p.y, q.y); }

// --- stem centring -------------------------------------------------------------------------

void TTH_RING::RoundWidth() { width = std::max(1, width / 64) * 64; }

namespace {
int32_t Snap(int32_t c, int32_t w) {
  // An even number of pixels needs its centre on a grid line and an odd number needs it in
  // mid-pixel, so that both edges land on the grid. With centre 100, width 128 snaps to 128 (edges
  // 64 and 192) and width 192 to 96 (edges 0 and 192). A width that is not whole pixels is treated
  // like an even one.
  if (w % 64 != 0 || w % 128 == 0) return (c + 32) / 64 * 64;
  return c / 64 * 64 + 32;
}
}  // namespace

void TTH_RING::SnapCentreX() { centre.x = Snap(centre.x, width); }
void TTH_RING::SnapCentreY() { centre.y = Snap(centre.y, width); }
void TTH_RING::ScaleWidth(int32_t a, int32_t b) {
  // The ratio is taken in floating point, so 3 over 2 turns 128 into 192. A zero a leaves the
  // width as it is.
  if (a != 0) width = RoundToInt(static_cast<double>(b) / a * width);
}
void TTH_RING::ScaleCentre(int32_t a, int32_t b) {
  if (a == 0) return;
  const double k = static_cast<double>(b) / a;
  centre.x = RoundToInt(centre.x * k);
  centre.y = RoundToInt(centre.y * k);
}
// c is the centre that decides the side, passed separately because the ring's own centre may have
// been snapped since. A point lying exactly on c goes to the right edge.
void TTH_RING::PlacePointX(TTH_POINT& p, int32_t c) const {
  p.x = p.x < c ? centre.x - width / 2 : centre.x + width / 2;
}
void TTH_RING::PlacePointY(TTH_POINT& p, int32_t c) const {
  p.y = p.y < c ? centre.y - width / 2 : centre.y + width / 2;
}

void CentreStemX(TTH_POINT& p, TTH_POINT& q, int32_t distance) {
  const IPOINT m(RoundToInt((static_cast<double>(p.x) + q.x) * 0.5), RoundToInt((static_cast<double>(p.y) + q.y) * 0.5));
  // The absolute value is taken in 64 bits and then capped, because the magnitude of the smallest
  // 32-bit number does not fit in 32 bits.
  TTH_RING ring(m, static_cast<int32_t>(std::min<int64_t>(std::llabs(static_cast<int64_t>(distance)), INT32_MAX)));
  const int32_t x0 = m.x;
  // The width must be rounded first, since SnapCentreX chooses grid line or mid-pixel from it. For
  // x of 70 and 190 with distance 130, the centre 130 snaps to 128, the width becomes 128 and the
  // points end at 64 and 192.
  ring.RoundWidth();
  ring.SnapCentreX();
  ring.PlacePointX(p, x0);
  ring.PlacePointX(q, x0);
}

void CentreStemY(TTH_POINT& p, TTH_POINT& q, int32_t distance) {
  const IPOINT m(RoundToInt((static_cast<double>(p.x) + q.x) * 0.5), RoundToInt((static_cast<double>(p.y) + q.y) * 0.5));
  TTH_RING ring(m, static_cast<int32_t>(std::min<int64_t>(std::llabs(static_cast<int64_t>(distance)), INT32_MAX)));
  // Kept from before the snap, so that each point stays on the side of the middle it started on.
  // The midpoint's x is never applied; p and q change in y alone.
  const int32_t y0 = m.y;
  ring.RoundWidth();
  ring.SnapCentreY();
  ring.PlacePointY(p, y0);
  ring.PlacePointY(q, y0);
}

// --- contour predicates ----------------------------------------------------------------------

namespace {

SPOINT NodePoint(const CONTOUR& c, int32_t i) { return FirstPoint(c, i); }
bool SamePoint(const CONTOUR& c, int32_t a, int32_t b) {
  const SPOINT p = NodePoint(c, a), q = NodePoint(c, b);
  return p.x == q.x && p.y == q.y;
}
bool IsNode(const CONTOUR& c, int32_t i) { return i >= 0 && i < c.Count(); }

// The previous and next node of i within its contour; false when i is its
// contour's only node (or the neighbours cannot be found).
bool Neighbours(const CONTOUR& c, int32_t i, int32_t start, int32_t end, int32_t* prev, int32_t* next) {
  if (!IsNode(c, i)) return false;
  // A start or end that is no node number, such as -1, is looked up from i; callers that already
  // know the contour's bounds can pass them.
  const int32_t s = IsNode(c, start) ? start : c.SubpathStart(i);
  const int32_t e = IsNode(c, end) ? end : c.SubpathEnd(i);
  if (s == e) return false;
  if (c.GetNode(i)->IsMove()) {
    *prev = e;
    // A contour may end on a node that repeats its start. In nodes 0 to 4 with 4 lying on 0, the
    // node before 0 is therefore 3, since 4 would be at distance zero.
    if (SamePoint(c, e, i) && e - 1 > s) *prev = e - 1;
  } else {
    *prev = i - 1;
  }
  if (i + 1 >= c.Count() || c.GetNode(i + 1)->IsMove()) {
    *next = s;
    // The same rule in the other direction: in that contour the node after 4 is 1, not 0.
    if (SamePoint(c, s, i) && s + 1 < e) *next = s + 1;
  } else {
    *next = i + 1;
  }
  return IsNode(c, *prev) && IsNode(c, *next) && *prev != i && *next != i;
}

int64_t Dist2(SPOINT a, SPOINT b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// Gives 0 for the same node, 1 for direct neighbours, the index difference within one contour, and
// at least 2 otherwise. The arguments are sorted first, so e1 is the contour end of the lower
// index and e2 that of the higher, whichever of p and q that is.
int Adjacency(const CONTOUR& contour, int32_t p, int32_t q, int32_t e1, int32_t e2) {
  const int32_t a = std::min(p, q), b = std::max(p, q);
  if (a == b) return 0;
  if (!IsNode(contour, a) || !IsNode(contour, b)) return std::max<int32_t>(2, b - a);
  if (e1 == -1) e1 = contour.SubpathEnd(a);
  if (e2 == -1) e2 = contour.SubpathEnd(b);
  // A contour closes on itself, so its start and end are neighbours: in nodes 0 to 9, the pair 0
  // and 9 gives 1 while 0 and 8 gives 8. Nodes 4 and 5 in different contours fall through and give
  // 2.
  if (b <= e1 && e1 == e2) return contour.GetNode(a)->IsMove() && b == e1 ? 1 : b - a;
  return std::max<int32_t>(2, b - a);
}

// An on-curve node qualifies when, on each side, its neighbour is a control point or lies at most
// 5 units away (squared distance below 26). No direction of the curve is tested.
int IsRoundExtremum(const CONTOUR& contour, int32_t i, int32_t start, int32_t end) {
  if (!IsNode(contour, i) || contour.GetNode(i)->IsOffCurve()) return 0;
  int32_t prev = 0, next = 0;
  if (!Neighbours(contour, i, start, end, &prev, &next)) return 0;
  const SPOINT p = NodePoint(contour, i);
  if (!contour.GetNode(prev)->IsOffCurve() && Dist2(NodePoint(contour, prev), p) >= 26) return 0;
  return contour.GetNode(next)->IsOffCurve() || Dist2(NodePoint(contour, next), p) < 26 ? 1 : 0;
}

int OnFlatSegment(const CONTOUR& contour, int32_t i, int32_t start, int32_t end, bool vertical) {
  if (!IsNode(contour, i) || contour.GetNode(i)->IsOffCurve()) return 0;
  int32_t prev = 0, next = 0;
  if (!Neighbours(contour, i, start, end, &prev, &next)) return 0;
  const SPOINT p = NodePoint(contour, i), a = NodePoint(contour, prev), b = NodePoint(contour, next);
  int64_t k = 4;
  // With both neighbours more than 6 units off, and the way to the node within about 25 degrees of
  // the line between them, the stricter ratio 6 replaces 4.
  if (Dist2(p, a) > 36 && Dist2(p, b) > 36) {
    const double ux = static_cast<double>(b.x) - a.x, uy = static_cast<double>(b.y) - a.y;
    const double vx = static_cast<double>(p.x) - a.x, vy = static_cast<double>(p.y) - a.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu > 0 && lv > 0 && (ux * vx + uy * vy) / (lu * lv) > 0.9) k = 6;
  }
  auto flat = [&](SPOINT from, SPOINT to) {
    const int64_t dx = std::llabs(static_cast<int64_t>(to.x) - from.x), dy = std::llabs(static_cast<int64_t>(to.y) - from.y);
    // The integer division makes short segments fail: a run below k divides to 0. For a run of
    // 100, a ratio of 4 allows a rise up to 24 and a ratio of 6 up to 15.
    return vertical ? dx < dy / k : dy < dx / k;
  };
  return flat(a, p) || flat(p, b) ? 1 : 0;
}

// Tells which end of a double link fits: 1 for points[0], 2 for points[1], 0 for neither. An end
// fits when it is p or a direct neighbour and its coordinate on the link's axis is within
// tolerance of u plus v.
int TTH_INTERPRETER::MatchDoubleLink(const TTH_COMMAND& command, const CONTOUR& contour, int32_t tolerance, int32_t p,
                                     SPOINT u, SPOINT v, int32_t ep) const {
  if (command.kind != kTthDoubleLinkH && command.kind != kTthDoubleLinkV) return 0;
  const bool x = command.kind == kTthDoubleLinkH;
  auto matches = [&](int32_t node) {
    if (!IsNode(contour, node)) return false;
    const SPOINT n = NodePoint(contour, node);
    const int64_t c = x ? n.x : n.y;
    const int64_t target = x ? static_cast<int64_t>(u.x) + v.x : static_cast<int64_t>(u.y) + v.y;
    return Adjacency(contour, node, p, -1, ep) <= 1 && tolerance >= std::llabs(c - target);
  };
  if (matches(command.points[0])) return 1;
  if (matches(command.points[1])) return 2;
  return 0;
}

void TTH_INTERPRETER::AddRoundStemDeltas(const CONTOUR& contour, int32_t stem, int32_t p1, int32_t p2, int32_t c1,
                                         int32_t c2, bool left, bool right, int32_t centreX) {
  if (IsRoundExtremum(contour, p1, -1, -1) == 0 || IsRoundExtremum(contour, p2, -1, -1) == 0) return;
  int32_t top = 23;
  // The deltas stop one below the stem's first threshold; without a valid stem the limit stays at
  // 23.
  if (stem >= 0 && static_cast<size_t>(stem) < stemsVFU.size()) top = stemsVFU[static_cast<size_t>(stem)].thresholds[0] - 1;
  // Afterwards p1 is the point with the smaller coordinate. c1 and c2 need no swap, because just
  // their sum is used from here on.
  if (c2 < c1) std::swap(p1, p2);
  const bool rightOfCentre = static_cast<int64_t>(c1) + c2 > 2LL * centreX;
  const int32_t s1 = rightOfCentre ? 2 : -2, s2 = rightOfCentre ? 3 : -3;
  auto add = [&](int32_t p) {
    if (top < 9) return;
    // A long range is split so that its last two sizes get the larger shift: top 23 gives 9 to 21
    // and 22 to 23. With top 13 a single delta covers 9 to 13, and below 9 nothing is added.
    if (top - 9 > 4) {
      Add(new TTH_COMMAND_MIDDLEDELTAH(p, s1, 9, top - 2));
      Add(new TTH_COMMAND_MIDDLEDELTAH(p, s2, top - 1, top));
    } else {
      Add(new TTH_COMMAND_MIDDLEDELTAH(p, s1, 9, top));
    }
  };
  // At most one point is shifted per call, the one facing centreX. A stem exactly on the centre
  // counts as not being to its right.
  if (left && rightOfCentre) add(p1);
  if (right && !rightOfCentre) add(p2);
}

// --- hint links ------------------------------------------------------------------------------

bool CompareHintLinks(const TthLinkContext& context, const TthHintLink& a, const TthHintLink& b) {
  const GLYPH* g = context.glyph;
  auto isNode = [g](int32_t i) { return g != nullptr && i >= 0 && i < g->Count(); };
  auto valid = [&](const TthHintLink& l) { return isNode(l.first) && (l.second == -1 || isNode(l.second)); };
  auto byIndex = [](const TthHintLink& l, const TthHintLink& r) {
    return l.first != r.first ? l.first < r.first : l.second < r.second;
  };
  const bool va = valid(a), vb = valid(b);
  // Valid links go before invalid ones, and two invalid ones are ordered by index, so the
  // coordinates below are read for existing nodes alone.
  if (!va || !vb) return va != vb ? va : byIndex(a, b);
  const int32_t originY = context.interp != nullptr ? context.interp->point.y : 0;
  auto y = [&](int32_t i) -> int64_t { return static_cast<int64_t>(FirstPoint(*g, i).y) - originY; };
  const int64_t cy = context.centre.y;
  const bool sa = a.second == -1, sb = b.second == -1;
  // Links with a single node go before pairs.
  if (sa != sb) return sa;
  // Keys compared in order (smaller first); the last resort is the index.
  int64_t ka[3] = {0, 0, 0}, kb[3] = {0, 0, 0};
  auto keys = [&](const TthHintLink& l, int64_t* k) {
    if (l.second == -1) {
      // The minus sign puts the farthest first: with the centre at 350, heights 0 and 300 give
      // -350 and -50.
      k[2] = -std::llabs(y(l.first) - cy);
      return;
    }
    int64_t lo = y(l.first), hi = y(l.second);
    if (lo > hi) std::swap(lo, hi);
    const int nb = context.interp != nullptr ? static_cast<int>(context.interp->bottomZonesFU.size()) : 0;
    const int zl = context.interp != nullptr ? context.interp->FindZone(static_cast<int32_t>(lo)) : -1;
    const int zh = context.interp != nullptr ? context.interp->FindZone(static_cast<int32_t>(hi)) : -1;
    // Pairs whose lower edge is in a bottom zone come first, then those whose upper edge is in a
    // top zone, then those reaching farthest from the centre. Without an interpreter both zone
    // keys are 1 and the distance decides.
    k[0] = zl >= 0 && zl < nb ? 0 : 1;
    k[1] = zh >= nb ? 0 : 1;
    k[2] = -std::llabs(lo - cy);
  };
  keys(a, ka);
  keys(b, kb);
  for (int i = 0; i < 3; ++i) {
    if (ka[i] != kb[i]) return ka[i] < kb[i];
  }
  return byIndex(a, b);
}

void SortHintLinks(const TthLinkContext& context, std::vector<TthHintLink>* links) {
  // Two links compare as equal only when both indexes match, so stability matters for duplicates
  // alone.
  std::stable_sort(links->begin(), links->end(),
                   [&context](const TthHintLink& a, const TthHintLink& b) { return CompareHintLinks(context, a, b); });
}

}  // namespace eng
