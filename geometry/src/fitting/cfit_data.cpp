// The curve fitter's data: parameter sets and resources, index operations
// over the sample buffer, the distance estimate, and the emission of
// anchors into the output path.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine_state.h"
#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Kept per thread: CFitPath clears it at the start of a run and every appended triple sets it.
thread_local bool tPathChanged = false;

// "CFit" 1001: the auto-trace block and one zero byte.
constexpr uint8_t kRes1001[35] = {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 6, 0, 5, 0, 75, 0, 2, 0,
                                  0xE8, 0x03, 12, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0};
// 1000 and 20880: twelve words and six bytes each; nothing loads them.
constexpr uint8_t kRes1000[30] = {4, 0, 4, 0, 5, 0, 5, 0, 5, 0, 6, 0, 5, 0, 75, 0, 20, 0,
                                  0xE8, 0x03, 24, 0, 2, 0, 1, 1, 0, 1, 1, 0};
constexpr uint8_t kRes20880[30] = {3, 0, 2, 0, 2, 0, 2, 0, 2, 0, 6, 0, 5, 0, 75, 0, 2, 0,
                                   0xE8, 0x03, 12, 0, 1, 0, 0, 1, 1, 0, 0, 1};

// One length serves as line minimum, axis slack and closing distance. A lineBias of 2 is the
// neutral value at which CFitPath leaves the axis run limits unadjusted.
CFitParams PenSet(int16_t tol, int16_t lineMin, int16_t radius, int16_t merge, int16_t axisRun) {
  CFitParams p;
  p.tolerance = tol;
  p.lineBias = 2;
  p.lineMinLength = p.axisSlack = p.closeDistance = lineMin;
  p.tangentRadius = radius;
  p.tangentCount = 5;
  p.cornerAngle = 75;
  p.mergeDistance = merge;
  p.maxRangeSamples = 1000;
  p.axisRunLength = axisRun;
  p.stepShrink = 2;
  p.balance = 0;
  p.mergeToMidpoint = 1;
  p.findExtrema = 1;
  p.smoothInput = 1;
  return p;
}

uint16_t AnchorFlags(uint8_t mark) {
  switch (CFitKind(mark)) {
    case 0: return kPointCorner;
    case 1: return kPointTangent;
    default: return kPointCurve;
  }
}

// Moves the coordinate into the upper 16 bits. The shift is done unsigned so that negative values
// keep their bit pattern: -1 becomes 0xFFFF0000.
PathPoint Point16(CFitVec v, uint16_t flags, uint8_t kind) {
  PathPoint q;
  q.x = static_cast<Fixed>(static_cast<uint32_t>(static_cast<int32_t>(v.x)) << 16);
  q.y = static_cast<Fixed>(static_cast<uint32_t>(static_cast<int32_t>(v.y)) << 16);
  q.flags = flags;
  q.kind = kind;
  return q;
}

}  // namespace

CFitParams CFitDizezevoNormal() { return PenSet(15, 20, 30, 30, 100); }
CFitParams CFitDizezevoTight() { return PenSet(8, 16, 20, 16, 80); }

// The pointer refers to static data and must not be freed. An unknown id gives null and a size of
// 0.
const uint8_t* CFitResource(int16_t id, int32_t* size) {
  const uint8_t* r = nullptr;
  int32_t n = 0;
  if (id == 1001) {
    r = kRes1001;
    n = sizeof kRes1001;
  } else if (id == 1000) {
    r = kRes1000;
    n = sizeof kRes1000;
  } else if (id == 20880) {
    r = kRes20880;
    n = sizeof kRes20880;
  }
  if (size) *size = n;
  return r;
}

// Reads thirteen words, low byte first (0xE8, 0x03 is 1000), then eight single bytes. Short input
// is filled up with zeros and bytes past 34 are ignored. Ranges are not checked here; CFitPath
// clamps them.
CFitParams CFitParamsFromBytes(const uint8_t* bytes, int32_t size) {
  uint8_t b[34] = {};
  if (bytes && size > 0) std::memcpy(b, bytes, static_cast<size_t>(std::min<int32_t>(size, 34)));
  CFitParams p;
  int16_t w[13];
  for (int i = 0; i < 13; ++i) w[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  p.tolerance = w[0];
  p.lineBias = w[1];
  p.lineMinLength = w[2];
  p.axisSlack = w[3];
  p.closeDistance = w[4];
  p.tangentRadius = w[5];
  p.tangentCount = w[6];
  p.cornerAngle = w[7];
  p.mergeDistance = w[8];
  p.maxRangeSamples = w[9];
  p.axisRunLength = w[10];
  p.stepShrink = w[11];
  p.balance = w[12];
  p.mergeToMidpoint = b[26];
  p.findExtrema = b[27];
  p.fine = b[28];
  p.strict = b[29];
  p.smoothInput = b[30];
  p.markTangents = b[31];
  p.flatAsLines = b[32];
  p.reserved = b[33];
  return p;
}

// The exact inverse of CFitParamsFromBytes; a change to the field order must be made in both.
void CFitParamsToBytes(const CFitParams& p, uint8_t out[34]) {
  const int16_t w[13] = {p.tolerance,     p.lineBias,       p.lineMinLength, p.axisSlack, p.closeDistance,
                         p.tangentRadius, p.tangentCount,   p.cornerAngle,   p.mergeDistance,
                         p.maxRangeSamples, p.axisRunLength, p.stepShrink,   p.balance};
  for (int i = 0; i < 13; ++i) {
    out[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(w[i]) & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(w[i]) >> 8);
  }
  out[26] = p.mergeToMidpoint;
  out[27] = p.findExtrema;
  out[28] = p.fine;
  out[29] = p.strict;
  out[30] = p.smoothInput;
  out[31] = p.markTangents;
  out[32] = p.flatAsLines;
  out[33] = p.reserved;
}

// The range is symmetric because -32768 has no positive counterpart in 16 bits; callers take
// absolute values of the result and store them in 16 bits again.
int16_t CFitSat(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32767, 32767)); }

CFitParams CFitClampParams(const CFitParams& in) {
  CFitParams p = in;
  auto clamp = [](int16_t& v, int16_t lo, int16_t hi) { v = std::clamp(v, lo, hi); };
  // Four times the tolerance (the hopeless limit) must stay a 16-bit value.
  clamp(p.tolerance, 0, 8191);
  clamp(p.lineBias, 0, 100);
  clamp(p.lineMinLength, 0, 16383);
  clamp(p.axisSlack, 0, 16383);
  clamp(p.closeDistance, 0, 32767);
  clamp(p.tangentRadius, 0, 16383);
  // No estimate without a neighbour.
  clamp(p.tangentCount, 1, 64);
  clamp(p.cornerAngle, 1, 180);
  // Doubled for pressure strokes and doubled again by the pressure turns.
  clamp(p.mergeDistance, 0, 8191);
  // Halving a range of two samples or fewer cannot shorten it; a range
  // much longer than the shipped 1000 only makes each failed fit cost more
  // (every split re-scores the whole range).
  clamp(p.maxRangeSamples, 2, 4096);
  // CFitPath doubles this value for its threshold and may add up to 64 to the length itself; both
  // results still fit 16 bits.
  clamp(p.axisRunLength, 0, 8191);
  clamp(p.stepShrink, 0, 15);
  clamp(p.balance, -360, 360);
  return p;
}

// The larger difference plus half the smaller, without a square root: differences of 30 and 40
// give 55, where the true distance is 50.
int16_t CFitApproxDist(const CFitPoint& p, const CFitPoint& q) {
  const int32_t dx = std::abs(CFitSat(int32_t{q.x} - p.x));
  const int32_t dy = std::abs(CFitSat(int32_t{q.y} - p.y));
  const int32_t r = std::max(dx, dy) + std::min(dx, dy) / 2;
  // Past 16 bits the sum would turn negative: the fitter's "very far".
  return r > 32767 ? int16_t{29000} : static_cast<int16_t>(r);
}

bool CFitPathChanged() { return tPathChanged; }
void CFitSetPathChanged(bool on) { tPathChanged = on; }

// ---- index operations ----

int16_t CFitNext(const CFitContext& c, int32_t i) {
  // At the end of an open buffer the last index comes back unchanged, and the loops that walk the
  // samples take an unchanged index as their stop sign. A closed buffer wraps to 0.
  if (i + 1 < c.count) return static_cast<int16_t>(i + 1);
  return c.closed ? int16_t{0} : static_cast<int16_t>(std::max(0, c.count - 1));
}

int16_t CFitPrev(const CFitContext& c, int32_t i) {
  if (i > 0) return static_cast<int16_t>(i - 1);
  return c.closed ? static_cast<int16_t>(std::max(0, c.count - 1)) : int16_t{0};
}

// Counts the steps forward from a to b, across the end if needed: from 8 to 2 in a buffer of 10 is
// 4.
int16_t CFitSpan(const CFitContext& c, int32_t a, int32_t b) {
  int32_t s = b - a;
  if (b < a) s += c.count;
  return static_cast<int16_t>(s);
}

int16_t CFitMid(const CFitContext& c, int32_t a, int32_t b) {
  if (b >= a) return static_cast<int16_t>((a + b + 1) / 2);
  // The range crosses the end of the buffer. From 7 to 2 with 10 samples, v is -1 and m becomes
  // -1, then 9, which lies inside the range; plain division would round towards zero.
  const int32_t v = a + b - c.count;
  int32_t m = v >= 0 ? v / 2 : -((-v + 1) / 2);  // rounded down
  if (m < 0) m += c.count;
  return static_cast<int16_t>(m);
}

// Removes the samples strictly between a and b and returns the new index of b, with b of 0
// standing for the end of the buffer. With 10 samples, a of 2 and b of 5 leave 8 and return 3.
// Indices held by callers are stale afterwards.
int16_t CFitDeleteBetween(CFitContext& c, int32_t a, int32_t b) {
  if (c.count <= 0 || a < 0 || a >= c.count) return static_cast<int16_t>(b);
  if (b == 0) b = c.count;
  if (b > a) {
    b = std::min<int32_t>(b, c.count);
    const int32_t gone = b - a - 1;
    if (gone > 0) {
      std::memmove(c.p + a + 1, c.p + b, sizeof(CFitPoint) * static_cast<size_t>(c.count - b));
      c.count = static_cast<int16_t>(c.count - gone);
    }
    const int32_t nb = a + 1;
    return static_cast<int16_t>(nb >= c.count ? 0 : nb);
  }
  if (b < a) {
    // The range to delete wraps around, so what remains is b to a. It moves to the front, which
    // makes b sample 0 and a the last one.
    const int32_t kept = a - b + 1;
    std::memmove(c.p, c.p + b, sizeof(CFitPoint) * static_cast<size_t>(kept));
    c.count = static_cast<int16_t>(kept);
    return 0;
  }
  return static_cast<int16_t>(b);
}

// Returns the last index when no earlier sample is an anchor, whatever the mark of the last one.
int16_t CFitFirstAnchor(const CFitContext& c) {
  for (int32_t i = 0; i < c.count - 1; ++i)
    if (c.p[i].mark != kCFitPlain) return static_cast<int16_t>(i);
  return static_cast<int16_t>(std::max(0, c.count - 1));
}

// Returns i itself when there is no other anchor, so callers must compare the result with their
// start.
int16_t CFitNextAnchor(const CFitContext& c, int32_t i) {
  int32_t j = i;
  for (int32_t k = 0; k < c.count; ++k) {
    const int32_t n = CFitNext(c, j);
    if (n == j) break;  // the end of an open buffer
    j = n;
    if (j == i) break;
    if (c.p[j].mark != kCFitPlain) return static_cast<int16_t>(j);
  }
  return static_cast<int16_t>(i);
}

int16_t CFitPrevAnchor(const CFitContext& c, int32_t i) {
  int32_t j = i;
  for (int32_t k = 0; k < c.count; ++k) {
    const int32_t n = CFitPrev(c, j);
    if (n == j) break;
    j = n;
    if (j == i) break;
    if (c.p[j].mark != kCFitPlain) return static_cast<int16_t>(j);
  }
  return static_cast<int16_t>(i);
}

int16_t CFitAnchorCount(const CFitContext& c) {
  int32_t n = 0;
  for (int32_t i = 0; i < c.count; ++i) n += c.p[i].mark != kCFitPlain;
  return static_cast<int16_t>(n);
}

// ---- emission ----

void CFitEmitAnchor(CFitContext& c, CFitVec anchor, CFitVec control1, CFitVec control2, uint8_t mark,
                    int32_t pressure) {
  // The triple's incoming handle was left in place by the previous call, and this call's control2
  // is stored at the end for the next. A call therefore describes an anchor and the piece leaving
  // it, while the triple written joins two pieces.
  c.building.anchor = Point16(anchor, AnchorFlags(mark), kPointAnchor);
  c.building.out = Point16(control1, 0, kPointCubic);
  c.pressure = pressure;
  // The first anchor of a closed path cannot be written yet, since its incoming handle belongs to
  // the last piece. It is held, and closed becomes 2, which still counts as closed for the index
  // operations.
  if (c.closed == 1) {
    c.heldAnchor = c.building.anchor;
    c.heldOut = c.building.out;
    c.heldPressure = pressure;
    c.closed = 2;
  } else {
    bool closing = false;
    // A count of -1 is the caller's signal that the outline is complete: the held anchor replaces
    // the one passed in and takes the last piece's handle.
    if (c.triplesOut == -1 && c.closed) {
      c.triplesOut = 0;
      c.building.anchor = c.heldAnchor;
      c.building.out = c.heldOut;
      c.pressure = c.heldPressure;
      Send<sel::SetClosed_t>(c.path, true);
      closing = true;
    }
    CFitAppendTriple(c, closing);
  }
  c.building.in = Point16(control2, 0, kPointCubic);
}

void CFitEmitLine(CFitContext& c, int32_t from, int32_t to) {
  // Both handles lie on the ends of the piece, which makes the cubic straight. The end point
  // itself is written by the next emission.
  const CFitVec a = CFitAt(c, from);
  CFitEmitAnchor(c, a, a, CFitAt(c, to), c.p[from].mark, c.p[from].pressure);
}

void CFitAppendTriple(CFitContext& c, bool closing) {
  // The engine's allocation hook decides for every record the output gains.
  geom_internal::CheckAllocation();
  // The width word: pressure x 8 (a signed 16-bit number of eighths).
  c.building.out.flags = static_cast<uint16_t>(std::clamp<int32_t>(c.pressure, 0, 4095) * 8);
  // The first four triples get 0, 0, 1 and 2: from the second on, this is the index of the triple
  // written last. The closing triple starts again from 0.
  const int32_t index = c.triplesOut == 0 ? 0 : c.triplesOut - 1;
  Send<sel::PathInsertTriple_t>(c.path, index, closing, &c.building);
  if (c.triplesOut < 32767) ++c.triplesOut;
  tPathChanged = true;
}

}  // namespace kip
