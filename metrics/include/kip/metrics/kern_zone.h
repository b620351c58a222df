// Kern zones: the horizontal profile of one glyph.
//
// A zone (class 81, KernZone) cuts the glyph's height into bands of equal
// height (`step`) and records, for every band, the leftmost and rightmost
// ink of the outline inside it.  Automatic kerning compares the right
// profile of one glyph with the left profile of the next band by band
// (KZDistance); automatic spacing uses the mean band width
// (KZAverageWidth).  Zones built from characters use a band of 125/64
// internal units whatever the font's em (kKernZoneBand).
//
// Band number of a coordinate c: KZBandOf(c, step) = c / step with the
// quotient taken toward zero, minus 1 when c is negative (so -2 x step is
// band -3, one below the floor); every band computation here uses it.
//
// The zone is one block: a header (base, flags, step, minExtent,
// maxExtent, advance, element count) and 12-byte bands (flags, min, max).
// The element count grows as points are added so the bands always run from
// `base` to the highest band seen; bands that received nothing hold flags 0
// and zero extents.  Zones are never written to files.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

struct KZBand {
  int32_t flags = 0;  // bit 0: the band holds ink
  Fixed min = 0;
  Fixed max = 0;
};

struct KZDistanceInfo {
  Fixed average = 0;      // the mean gap over the compared bands
  int32_t bandIndex = 0;  // the band where the smallest gap lies
  int16_t open = 0;       // 1: the smallest gap is not in a band inked on both sides
};

// Most bands a zone may hold; a point beyond raises -108 (a zone of an
// outline within the internal coordinate limits holds about 1,000).
constexpr int32_t kKernZoneMaxBands = 1 << 20;

int32_t KZBandOf(Fixed c, Fixed step);

// A new, empty zone (count 0, as the model's New: retain to keep it).
Obj NewKernZone(Fixed step, Fixed advance);
bool IsKernZone(const ObjectRec* zone);

// Adds one outline point; answers its band number.  horizontal: bands
// along y, extents in x (the way the program uses zones); otherwise x and
// y are exchanged throughout.
int32_t KZAddPoint(Obj zone, Fixed x, Fixed y, bool horizontal = true);
// Adds a straight segment: both end points (the second first) and the
// segment's crossing of every band boundary between them, added to the
// bands on both sides of the boundary.
void KZAddLine(Obj zone, Fixed x0, Fixed y0, Fixed x1, Fixed y1, bool horizontal = true);
// The smallest horizontal gap between a's right profile and b's left
// profile when b is set at a's advance.  0 (info untouched) when either is
// no zone.
Fixed KZDistance(const ObjectRec* a, const ObjectRec* b, KZDistanceInfo* info);
// A zone's edges taken out once for measuring it against many zones: the
// header, and for every band its right edge (its max, else the zone's min
// extent) for the zone set first and its left edge (its min, else the max
// extent) for the zone set second.  KZEdgesDistance(a, b) answers
// KZDistance(a.zone, b.zone) while neither zone changes.
struct KZEdges {
  const ObjectRec* zone = nullptr;  // the zone taken; null when none (or no zone)
  int32_t base = 0, count = 0;
  Fixed step = 0, advance = 0, minExtent = 0, maxExtent = 0;
  std::vector<Fixed> right, left;
  std::vector<uint8_t> inked;
};
void KZTakeEdges(const ObjectRec* zone, KZEdges* edges);
Fixed KZEdgesDistance(const KZEdges& a, const KZEdges& b, KZDistanceInfo* info);

// The band number of a coordinate and, when it lies inside the zone, its
// band (zeros otherwise).
int32_t KZGetZone(const ObjectRec* zone, Fixed coordinate, KZBand* band);

// Header and band access.
int32_t KZBase(const ObjectRec* zone);
int32_t KZFlags(const ObjectRec* zone);
Fixed KZStep(const ObjectRec* zone);
Fixed KZMinExtent(const ObjectRec* zone);
Fixed KZMaxExtent(const ObjectRec* zone);
Fixed KZAdvance(const ObjectRec* zone);
int32_t KZCount(const ObjectRec* zone);
KZBand KZBandAt(const ObjectRec* zone, int32_t index);

// Fills the dents of both profiles: a run of bands whose edge turns inward
// (the opening of a "C") is closed by the straight line between the
// extremes that bound it; changes within `threshold` (one user unit in
// internal units; 0 takes the current em ratio) do not count as turns.
void KZFillConcavities(Obj zone, Fixed threshold = 0);
// The mean of max - min over the inked bands; with fewer than two, their
// plain sum (the one width, or 0).
Fixed KZAverageWidth(const ObjectRec* zone);

// A new zone (count 0) of a character's outline (curves flattened,
// contours closed; the character's font's em for the conversion).  The zone routines must
// be installed (InstallKernZones).
Obj BuildKernZone(Obj character);

// Installs the zone routines into the model's KernZoneFromChar.
void InstallKernZones();

}  // namespace kip
