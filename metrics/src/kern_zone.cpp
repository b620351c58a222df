// Kern zones: building, comparing and filling glyph profiles.
#include "kip/metrics/kern_zone.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kip/model/startup.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// The block: the class's own two bytes are left alone, the header follows.
constexpr size_t kBase = 2;
// Bit 0 is set once the extents hold a real value; until then their zeros mean nothing.
constexpr size_t kFlags = 6;
constexpr size_t kStep = 10;
constexpr size_t kMinExtent = 14;
constexpr size_t kMaxExtent = 18;
constexpr size_t kAdvance = 22;
constexpr size_t kCount = 26;
// The header ends here, so a zone without bands is exactly this long.
constexpr size_t kBands = 30;
// Flags at 0, min at 4 and max at 8; band 2 starts at 30 + 2 * 12 = 54.
constexpr size_t kBandSize = 12;

size_t BandOffset(int32_t index) { return kBands + static_cast<size_t>(index) * kBandSize; }

void PutBand(Obj zone, int32_t index, const KZBand& b) {
  const size_t at = BandOffset(index);
  SetField<int32_t>(zone->data, at, b.flags);
  SetField<Fixed>(zone->data, at + 4, b.min);
  SetField<Fixed>(zone->data, at + 8, b.max);
}

// Grows the band array to count bands, inserting `front` empty bands before
// the existing ones.
void Resize(Obj zone, int32_t count, int32_t front) {
  // Tested before the block is touched, so a refused size leaves the zone as it was.
  if (count > kKernZoneMaxBands || count < 0) RaiseFailure(kFailNoMemory, 0);
  const int32_t old = KZCount(zone);
  ObjectSetSize(zone, static_cast<int32_t>(BandOffset(count)));
  // Taken after the size change, so that it points into the block as it is now.
  uint8_t* bands = zone->data + kBands;
  // The ranges overlap when front is smaller than old, hence memmove. It must come before the
  // clearing below, which would wipe the old bands.
  if (front > 0 && old > 0)
    std::memmove(bands + static_cast<size_t>(front) * kBandSize, bands, static_cast<size_t>(old) * kBandSize);
  if (front > 0) std::memset(bands, 0, static_cast<size_t>(front) * kBandSize);
  // With 3 old bands, front 2 and count 5, bands 0 and 1 are cleared, the old ones sit at 2 to 4
  // and nothing is left to clear behind them.
  const int32_t filled = old + std::max(front, 0);
  if (count > filled)
    std::memset(bands + static_cast<size_t>(filled) * kBandSize, 0, static_cast<size_t>(count - filled) * kBandSize);
  SetField<int32_t>(zone->data, kCount, count);
}

// Makes sure the band exists; answers its index.
int32_t EnsureBand(Obj zone, int32_t band) {
  const int32_t count = KZCount(zone);
  const int32_t base = KZBase(zone);
  if (count == 0) {
    // The first band of an empty zone sets the base, so a zone far from zero needs no filler
    // bands.
    SetField<int32_t>(zone->data, kBase, band);
    Resize(zone, 1, 0);
    return 0;
  }
  if (band < base) {
    // Computed in 64 bits and held against the limit before the cast, as the difference of two
    // int32 values can overflow. With base 5, band 3 and 4 bands, front is 2, the count becomes 6
    // and the base 3.
    const int64_t front = static_cast<int64_t>(base) - band;
    if (front + count > kKernZoneMaxBands) RaiseFailure(kFailNoMemory, 0);
    Resize(zone, count + static_cast<int32_t>(front), static_cast<int32_t>(front));
    // Written after Resize, so a failure there keeps base and bands in agreement.
    SetField<int32_t>(zone->data, kBase, band);
    return 0;
  }
  const int64_t index = static_cast<int64_t>(band) - base;
  if (index >= count) {
    if (index + 1 > kKernZoneMaxBands) RaiseFailure(kFailNoMemory, 0);
    // Bands skipped on the way are added cleared, which marks them as having no ink.
    Resize(zone, static_cast<int32_t>(index + 1), 0);
  }
  return static_cast<int32_t>(index);
}

// Widens the band at index (within the count) to x, read and written in
// place.
void AddToBand(Obj zone, int32_t index, Fixed x) {
  uint8_t* band = zone->data + BandOffset(index);
  const int32_t flags = GetField<int32_t>(band, 0);
  // The first point sets both edges; otherwise the zeros of a new band would pass for an edge.
  if (!(flags & 1)) {
    SetField<int32_t>(band, 0, flags | 1);
    SetField<Fixed>(band, 4, x);
    SetField<Fixed>(band, 8, x);
  } else if (x < GetField<Fixed>(band, 4)) {
    SetField<Fixed>(band, 4, x);
  } else if (x > GetField<Fixed>(band, 8)) {
    SetField<Fixed>(band, 8, x);
  }
}

void AddExtent(Obj zone, Fixed x) {
  int32_t flags = KZFlags(zone);
  if (!(flags & 1)) {
    SetField<Fixed>(zone->data, kMinExtent, x);
    SetField<Fixed>(zone->data, kMaxExtent, x);
    SetField<int32_t>(zone->data, kFlags, flags | 1);
  } else if (x < KZMinExtent(zone)) {
    SetField<Fixed>(zone->data, kMinExtent, x);
  } else if (x > KZMaxExtent(zone)) {
    SetField<Fixed>(zone->data, kMaxExtent, x);
  }
}

// The lower limit is one above the smallest int32, so a saturated value can be negated, as Profile
// does with left edges.
Fixed Saturate(int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF)); }

// a * b / c with a 64-bit intermediate, saturating (c != 0).
Fixed MulDiv64(int64_t a, int64_t b, int64_t c) { return Saturate(a * b / c); }

// ---- filling concavities ----
// One profile seen as "right" values: the right profile is max, the left
// profile -min, so that outward is always larger.
struct Profile {
  Obj zone;
  bool right;
  Fixed Value(int32_t i) const {
    const KZBand b = KZBandAt(zone, i);
    return right ? b.max : -b.min;
  }
  bool Inked(int32_t i) const { return (KZBandAt(zone, i).flags & 1) != 0; }
  // Changes one edge only; the band's other edge and its flags are written back as read.
  void Set(int32_t i, Fixed v) const {
    KZBand b = KZBandAt(zone, i);
    if (right) b.max = v;
    else b.min = -v;
    PutBand(zone, i, b);
  }
};

// Moves every band strictly between a and b that lies inside the line from
// a's value to b's onto it.
void FillBetween(const Profile& p, int32_t a, int32_t b) {
  // Walk runs in both directions, so the ends can arrive in either order.
  if (a > b) std::swap(a, b);
  const int32_t span = b - a;
  if (span < 2) return;
  const Fixed va = p.Value(a), vb = p.Value(b);
  for (int32_t m = 1; m < span; ++m) {
    // From 100 at band 2 to 40 at band 5 the line passes 80 and 60. A 50 in band 3 is raised to
    // 80, while a 90 stays, so edges only move outward.
    const Fixed line = Saturate(static_cast<int64_t>(va) + MulDiv64(static_cast<int64_t>(vb) - va, m, span));
    if (p.Value(a + m) < line) p.Set(a + m, line);
  }
}

// Scans an outward or inward run from p in direction d; answers the index
// before the band that stopped it and hands back the run's extreme.
int32_t ScanRun(const Profile& prof, int32_t p, int32_t d, int32_t last, Fixed t, int32_t* best) {
  // The first change larger than t fixes the direction, and a turn against it ends the run. With t
  // 10, the values 0, 5, 20, 25, 18 turn rising at 20; 25 is within t of it, so best stays at
  // index 2, and 18 stops the run with index 3 answered.
  enum { kUndecided, kRising, kFalling } state = kUndecided;
  Fixed hi = prof.Value(p), lo = hi;
  *best = p;
  int32_t k = p;
  for (; k >= 0 && k <= last && prof.Inked(k); k += d) {
    const Fixed v = prof.Value(k);
    if (v >= hi) {
      if (state == kFalling) break;
      if (static_cast<int64_t>(v) - hi > t) {
        state = kRising;
        hi = v;
        *best = k;
      }
    } else if (v <= lo) {
      if (state == kRising) break;
      if (static_cast<int64_t>(lo) - v > t) {
        state = kFalling;
        lo = v;
        *best = k;
      }
    } else if (state != kUndecided) {
      break;
    }
  }
  // Walk starts a run only on an inked band, and that band never stops it, so the answer is never
  // behind p and the walk moves on.
  return k - d;
}

void Walk(const Profile& prof, int32_t d, int32_t last, Fixed t) {
  int32_t start = d > 0 ? 0 : last;
  int32_t i = start;
  while (d > 0 ? i < last : i > 0) {
    if (prof.Inked(i)) {
      int32_t s = i;
      const int32_t j = ScanRun(prof, i, d, last, t, &s);
      // Draws the chord from the previous run's extreme to the end of this run. With t 5, the
      // values 40, 10, 0 are one falling run, and the middle one is raised to 20.
      FillBetween(prof, start, j);
      start = s;
      i = j;
    } else {
      // A band without ink breaks the chain, so no chord crosses a gap.
      start = i + d;
    }
    i += d;
  }
}

// The model's zone routines.
Obj MakeZone(Fixed band, Fixed width) { return NewKernZone(band, width); }
void ZonePoint(Obj zone, Fixed x, Fixed y) { KZAddPoint(zone, x, y, true); }
void ZoneLine(Obj zone, Fixed x0, Fixed y0, Fixed x1, Fixed y1) { KZAddLine(zone, x0, y0, x1, y1, true); }

}  // namespace

// Division truncates toward zero, so negative coordinates are moved one band down to keep them
// apart from band 0. With step 10, 9 is in band 0, 10 in band 1, -1 in band -1 and -10 in band -2.
int32_t KZBandOf(Fixed c, Fixed step) {
  if (step <= 0) return 0;
  const int32_t q = c / step;
  return c < 0 ? q - 1 : q;
}

Obj NewKernZone(Fixed step, Fixed advance) {
  Obj zone = ObjectNew(kClass_KernZone, 0);
  ObjectSetSize(zone, static_cast<int32_t>(kBands));
  // Clearing the header gives count 0 and clear flags, which is how EnsureBand and AddExtent
  // recognize an unused zone.
  std::memset(zone->data + kBase, 0, kBands - kBase);
  SetField<Fixed>(zone->data, kStep, step);
  SetField<Fixed>(zone->data, kAdvance, advance);
  return zone;
}

// The getters below read the header unchecked, so a block shorter than the header is refused here.
bool IsKernZone(const ObjectRec* zone) {
  return zone && zone->classIndex == kClass_KernZone && ObjectGetSize(zone) >= static_cast<int32_t>(kBands);
}

int32_t KZBase(const ObjectRec* z) { return GetField<int32_t>(z->data, kBase); }
int32_t KZFlags(const ObjectRec* z) { return GetField<int32_t>(z->data, kFlags); }
Fixed KZStep(const ObjectRec* z) { return GetField<Fixed>(z->data, kStep); }
Fixed KZMinExtent(const ObjectRec* z) { return GetField<Fixed>(z->data, kMinExtent); }
Fixed KZMaxExtent(const ObjectRec* z) { return GetField<Fixed>(z->data, kMaxExtent); }
Fixed KZAdvance(const ObjectRec* z) { return GetField<Fixed>(z->data, kAdvance); }
int32_t KZCount(const ObjectRec* z) { return GetField<int32_t>(z->data, kCount); }

KZBand KZBandAt(const ObjectRec* zone, int32_t index) {
  KZBand b;
  // An index outside the zone gives a default band; KZGetZone relies on this for coordinates
  // beyond the profile.
  if (index < 0 || index >= KZCount(zone)) return b;
  const size_t at = BandOffset(index);
  b.flags = GetField<int32_t>(zone->data, at);
  b.min = GetField<Fixed>(zone->data, at + 4);
  b.max = GetField<Fixed>(zone->data, at + 8);
  return b;
}

int32_t KZAddPoint(Obj zone, Fixed x, Fixed y, bool horizontal) {
  // The vertical case swaps the axes, so the bands run along x and hold y values.
  if (!horizontal) std::swap(x, y);
  const int32_t band = KZBandOf(y, KZStep(zone));
  // Comes before the extents are widened, so a failure to grow leaves them unchanged. The band
  // number is returned, not the index, because a later point can shift the base.
  const int32_t index = EnsureBand(zone, band);
  AddExtent(zone, x);
  AddToBand(zone, index, x);
  return band;
}

void KZAddLine(Obj zone, Fixed x0, Fixed y0, Fixed x1, Fixed y1, bool horizontal) {
  if (!horizontal) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  const int32_t b1 = KZAddPoint(zone, x1, y1, true);
  const int32_t b0 = KZAddPoint(zone, x0, y0, true);
  // Within one band the end points already are the line's extremes.
  if (b0 == b1) return;
  const bool firstHigh = b0 > b1;
  const int32_t hi = firstHigh ? b0 : b1, lo = firstHigh ? b1 : b0;
  const Fixed xh = firstHigh ? x0 : x1, yh = firstHigh ? y0 : y1;
  const Fixed xl = firstHigh ? x1 : x0, yl = firstHigh ? y1 : y0;
  const int64_t dx = static_cast<int64_t>(xl) - xh;
  const int64_t dy = std::llabs(static_cast<int64_t>(yl) - yh);
  const int64_t step = KZStep(zone);
  // Read only after both ends are added: they may lower the base, and they make sure each band in
  // between exists.
  const int32_t base = KZBase(zone);
  for (int32_t k = lo; k < hi; ++k) {
    // The border between bands k and k + 1. With step 10, the line from (0, 5) to (30, 35) crosses
    // y = 10 at 30 - 30 * 25 / 30 = 5, and that 5 goes into bands 0 and 1. Crossings lie between
    // the end points, so the extents need no update.
    const int64_t u = (static_cast<int64_t>(k) + 1) * step;
    const Fixed x = dy == 0 ? xh : Saturate(xh + dx * std::llabs(u - yh) / dy);
    AddToBand(zone, k - base, x);
    AddToBand(zone, k + 1 - base, x);
  }
}

namespace {

// What a distance reads of a zone's header.
struct ZoneHeader {
  int32_t base, count;
  Fixed step, advance, minExtent, maxExtent;
};

// KZDistance on two headers (a ZoneHeader or KZEdges) and the bands'
// edges: right(i) is band i's right edge in a (its max, else a's min
// extent), left(j) band j's left edge in b (its min, else b's max extent),
// inked(i, j) whether both bands hold ink.  The smallest gap is kept
// without branches.
template <typename HeaderA, typename HeaderB, typename Right, typename Left, typename Inked>
Fixed Distance(const HeaderA& a, const HeaderB& b, Right right, Left left, Inked inked, KZDistanceInfo* info) {
  const int64_t advance = a.advance;
  // The starting value is the gap between the two min extents. A band where a has no ink counts as
  // a's min extent and so can never go below it.
  int64_t best = advance - a.minExtent + b.minExtent;
  int64_t sum = 0;
  int32_t n = 0, bestAt = -1;
  // Bands are matched by number, not index. With bases 2 and 5 and counts 6 and 4, a skips 3
  // bands, b none, and bands 5 to 7 are compared.
  const int32_t alignedBase = std::max(a.base, b.base);
  const int32_t skipA = alignedBase - a.base, skipB = alignedBase - b.base;
  // Bands of different heights do not correspond, so n stays 0 and the extents decide.
  if (a.step == b.step) {
    n = std::max(0, std::min(a.count - skipA, b.count - skipB));
    for (int32_t i = 0; i < n; ++i) {
      const int64_t g = advance - right(skipA + i) + left(skipB + i);
      const bool smaller = g < best;
      best = smaller ? g : best;
      bestAt = smaller ? i : bestAt;
      sum += g;
    }
  }
  if (n < 1) {
    const int64_t g = advance - a.maxExtent + b.maxExtent;
    best = std::min(best, g);
  }
  const Fixed result = Saturate(best);
  if (info) {
    info->average = n > 1 ? Saturate(sum / n) : result;
    // If no band went below the starting value, this is the number just past the last band
    // compared.
    info->bandIndex = alignedBase + (bestAt < 0 ? n : bestAt);
    // Counts as closed only when both zones have ink in the deciding band.
    info->open = bestAt >= 0 && inked(skipA + bestAt, skipB + bestAt) ? 0 : 1;
  }
  return result;
}

}  // namespace

Fixed KZDistance(const ObjectRec* a, const ObjectRec* b, KZDistanceInfo* info) {
  if (!IsKernZone(a) || !IsKernZone(b)) return 0;
  const ZoneHeader ha{KZBase(a), KZCount(a), KZStep(a), KZAdvance(a), KZMinExtent(a), KZMaxExtent(a)};
  const ZoneHeader hb{KZBase(b), KZCount(b), KZStep(b), KZAdvance(b), KZMinExtent(b), KZMaxExtent(b)};
  // The bands read in place (the distance reads only bands within both
  // counts).
  const auto inked = [](const ObjectRec* z, int32_t i) { return (GetField<int32_t>(z->data, BandOffset(i)) & 1) != 0; };
  return Distance(
      ha, hb, [&](int32_t i) { return inked(a, i) ? GetField<Fixed>(a->data, BandOffset(i) + 8) : ha.minExtent; },
      [&](int32_t j) { return inked(b, j) ? GetField<Fixed>(b->data, BandOffset(j) + 4) : hb.maxExtent; },
      [&](int32_t i, int32_t j) { return inked(a, i) && inked(b, j); }, info);
}

void KZTakeEdges(const ObjectRec* zone, KZEdges* e) {
  *e = KZEdges{};
  if (!IsKernZone(zone)) return;
  e->zone = zone;
  e->base = KZBase(zone);
  e->count = KZCount(zone);
  e->step = KZStep(zone);
  e->advance = KZAdvance(zone);
  e->minExtent = KZMinExtent(zone);
  e->maxExtent = KZMaxExtent(zone);
  const auto n = static_cast<size_t>(std::max(e->count, 0));
  e->right.resize(n);
  e->left.resize(n);
  e->inked.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const KZBand band = KZBandAt(zone, static_cast<int32_t>(i));
    const bool ink = (band.flags & 1) != 0;
    e->right[i] = ink ? band.max : e->minExtent;
    e->left[i] = ink ? band.min : e->maxExtent;
    e->inked[i] = ink ? 1 : 0;
  }
}

Fixed KZEdgesDistance(const KZEdges& a, const KZEdges& b, KZDistanceInfo* info) {
  // The zone pointer serves only as a mark that the edges were filled; KZTakeEdges leaves it null
  // for anything but a kern zone.
  if (!a.zone || !b.zone) return 0;
  const Fixed* right = a.right.data();
  const Fixed* left = b.left.data();
  const uint8_t* inkA = a.inked.data();
  const uint8_t* inkB = b.inked.data();
  return Distance(
      a, b, [&](int32_t i) { return right[i]; }, [&](int32_t j) { return left[j]; },
      [&](int32_t i, int32_t j) { return inkA[i] && inkB[j]; }, info);
}

int32_t KZGetZone(const ObjectRec* zone, Fixed coordinate, KZBand* band) {
  if (!IsKernZone(zone)) {
    if (band) *band = KZBand{};
    return 0;
  }
  // A band number, which becomes an index only after the base is subtracted.
  const int32_t n = KZBandOf(coordinate, KZStep(zone));
  if (band) *band = KZBandAt(zone, n - KZBase(zone));
  return n;
}

void KZFillConcavities(Obj zone, Fixed threshold) {
  if (!IsKernZone(zone)) return;
  const int32_t last = KZCount(zone) - 1;
  if (last < 1) return;
  const Fixed t = threshold > 0 ? threshold : EmScaleGetRatio();
  // Each side is walked both ways, as runs and chords depend on where the walk starts. The second
  // walk sees the edges already moved by the first.
  for (bool right : {true, false}) {
    const Profile prof{zone, right};
    Walk(prof, 1, last, t);
    Walk(prof, -1, last, t);
  }
}

Fixed KZAverageWidth(const ObjectRec* zone) {
  if (!IsKernZone(zone)) return 0;
  int64_t sum = 0;
  int32_t inked = 0;
  for (int32_t i = 0, n = KZCount(zone); i < n; ++i) {
    const KZBand b = KZBandAt(zone, i);
    // Empty bands are left out of both the sum and the divisor.
    if (!(b.flags & 1)) continue;
    sum += static_cast<int64_t>(b.max) - b.min;
    ++inked;
  }
  // No ink gives 0 and one band its own width, so the division never meets a zero.
  return Saturate(inked < 2 ? sum : sum / inked);
}

Obj BuildKernZone(Obj character) { return KernZoneFromChar(character); }

void InstallKernZones() { SetKernZoneOps({&MakeZone, &ZonePoint, &ZoneLine}); }

}  // namespace kip
