// The fourteen command classes: their queries and what they do to the
// interpreter's points.
#include <cmath>
#include <cstdlib>

#include "kip/engine/hinting/tth_commands.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/numeric.h"

namespace eng {

// Holds the hint commands and the arithmetic that moves points in 1/64 pixel. The H and V classes
// share helpers that take the axis as a flag, and the zone commands work on y alone. Prepare may
// rewrite a link's stem operand, which Apply then reads. Apply works from the font-unit outline in
// base, the scaled one in unhinted and the moving one in current; it changes only current, so the
// order of commands matters. Apply indexes points and zones unchecked, so those operands must
// already be valid. The codes accepted here are those MakeTthCommand can build.
bool IsTthKind(int code) {
  return (code >= 1 && code <= 8) || code == 13 || code == 14 || (code >= 20 && code <= 23);
}

// All roundings work on the magnitude in 64-bit and keep the sign; a
// result beyond 32 bits saturates.
namespace {
int32_t Sat(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
}  // namespace

int64_t TtMulDiv(int64_t a, int64_t b, int64_t c) {
  // The chained comparison is a parity test: the result is negative when one or all three inputs
  // are. Working on magnitudes makes halves round away from zero, so 7*3/2 gives 11 and -7*3/2
  // gives -11. A divisor of 0 yields 0x7FFFFFFF with the sign. The product a*b itself must fit in
  // 64 bits.
  const bool negative = (a < 0) != (b < 0) != (c < 0);
  a = std::llabs(a);
  b = std::llabs(b);
  c = std::llabs(c);
  const int64_t d = c > 0 ? (a * b + (c >> 1)) / c : 0x7FFFFFFF;
  return negative ? -d : d;
}

// b is a 16.16 factor, and adding 0x8000 before the shift rounds to nearest: 3 times 0x8000 (one
// half) is 1.5 and gives 2, while -3 gives -2.
int64_t TtMulFix(int64_t a, int64_t b) {
  const bool negative = (a < 0) != (b < 0);
  const int64_t c = (std::llabs(a) * std::llabs(b) + 0x8000) >> 16;
  return negative ? -c : c;
}

// The quotient comes back as 16.16, so 1 over 2 gives 0x8000. A zero divisor gives the largest
// 32-bit value with the sign of a.
int64_t TtDivFix(int64_t a, int64_t b) {
  const bool negative = (a < 0) != (b < 0);
  a = std::llabs(a);
  b = std::llabs(b);
  const int64_t q = b > 0 ? ((a << 16) + (b >> 1)) / b : 0x7FFFFFFF;
  return negative ? -q : q;
}

// A pixel is 64 units and halves go away from zero: 31 gives 0, 32 gives 64 and -32 gives -64.
int32_t RoundToGrid(int32_t v) {
  const int64_t w = v;
  return w >= 0 ? Sat((w + 32) / 64 * 64) : Sat(-((32 - w) / 64 * 64));
}
// Down means toward zero on both sides: 100 gives 64 and -100 gives -64.
int32_t RoundDownToGrid(int32_t v) {
  const int64_t a = std::llabs(static_cast<int64_t>(v)) / 64 * 64;
  return Sat(v < 0 ? -a : a);
}
// Up means away from zero: 65 gives 128 and -1 gives -64, while exact multiples of 64 stay.
int32_t RoundUpToGrid(int32_t v) {
  const int64_t a = (std::llabs(static_cast<int64_t>(v)) + 63) / 64 * 64;
  return Sat(v < 0 ? -a : a);
}
// Goes to the middle of the pixel the value lies in: 70 gives 96 and -70 gives -96. Zero counts as
// positive and gives 32.
int32_t RoundToHalfGrid(int32_t v) {
  const int64_t w = v;
  return w >= 0 ? Sat(w / 64 * 64 + 32) : Sat(-(-w / 64 * 64) - 32);
}
// The grid here is half a pixel: 47 gives 32 and 48 gives 64.
int32_t RoundToDoubleGrid(int32_t v) {
  const int64_t w = v;
  return w >= 0 ? Sat((w + 16) / 32 * 32) : Sat(-((16 - w) / 32 * 32));
}
int32_t RoundByKind(int32_t v, int32_t kind) {
  switch (kind) {
    case 1: return RoundDownToGrid(v);
    case 2: return RoundUpToGrid(v);
    case 3: return RoundToHalfGrid(v);
    case 4: return RoundToDoubleGrid(v);
    // A negative kind means no rounding at all; 0 and unlisted positive kinds fall back to the
    // full grid.
    default: return kind < 0 ? v : RoundToGrid(v);
  }
}

TTH_BASIC_COMMAND::TTH_BASIC_COMMAND(int kind) { InitKind(kind); }

void TTH_BASIC_COMMAND::RoundAndTouchX(TTH_POINT& p, int32_t kind) {
  // A negative kind leaves the point both unmoved and untouched. Callers that need the touch
  // regardless must set the bit themselves, as the ALIGNH and ALIGNV commands do.
  if (kind < 0) return;
  p.x = RoundByKind(p.x, kind);
  p.touched |= 1;
}
void TTH_BASIC_COMMAND::RoundAndTouchY(TTH_POINT& p, int32_t kind) {
  if (kind < 0) return;
  p.y = RoundByKind(p.y, kind);
  p.touched |= 2;
}

// The caller owns the new object. Codes without a class, such as 0 or 9 to 12, give null, so the
// result must be tested.
TTH_BASIC_COMMAND* MakeTthCommand(int kind) {
  switch (kind) {
    case 1: return new TTH_COMMAND_ALIGNTOP();
    case 2: return new TTH_COMMAND_ALIGNBOTTOM();
    case 3: return new TTH_COMMAND_SINGLELINKH();
    case 4: return new TTH_COMMAND_SINGLELINKV();
    case 5: return new TTH_COMMAND_DOUBLELINKH();
    case 6: return new TTH_COMMAND_DOUBLELINKV();
    case 7: return new TTH_COMMAND_ALIGNH();
    case 8: return new TTH_COMMAND_ALIGNV();
    case 13: return new TTH_COMMAND_INTERPOLATEH();
    case 14: return new TTH_COMMAND_INTERPOLATEV();
    case 20: return new TTH_COMMAND_MIDDLEDELTAH();
    case 21: return new TTH_COMMAND_MIDDLEDELTAV();
    case 22: return new TTH_COMMAND_FINALDELTAH();
    case 23: return new TTH_COMMAND_FINALDELTAV();
    default: return nullptr;
  }
}

namespace {

int32_t& Coord(TTH_POINT& p, bool x) { return x ? p.x : p.y; }
int32_t Coord(const TTH_POINT& p, bool x) { return x ? p.x : p.y; }
uint16_t Bit(bool x) { return x ? 1 : 2; }

// A single link as its instructions run: with a stem, MIRP (the stem's
// pixels unless the outline's distance lies more than the cut-in from
// them, rounded, no minimum); without one, MDRP from the font-unit
// distance scaled (rounded with a minimum of one pixel for stem -2, as it
// is for -1) and, for -1 only, the moved point then rounded by kind.
void SingleLink(const TTH_COMMAND& c, TTH_INTERPRETER& in, bool x) {
  TTH_POINT& moved = in.current[static_cast<size_t>(c.points[1])];
  const auto p0 = static_cast<size_t>(c.points[0]), p1 = static_cast<size_t>(c.points[1]);
  const std::vector<int32_t>& widths = x ? in.stemsV : in.stemsH;
  const int32_t stem = c.points[2];
  // Measured from where the reference point stands now, so earlier moves of that point carry over
  // to this one.
  const int64_t base = Coord(in.current[p0], x);
  if (stem >= 0 && stem < static_cast<int32_t>(widths.size())) {
    const int64_t org = static_cast<int64_t>(Coord(in.unhinted[p1], x)) - Coord(in.unhinted[p0], x);
    int64_t cvt = static_cast<int64_t>(widths[static_cast<size_t>(stem)]) * 64;
    // Stem widths carry no direction, so the sign is taken from the outline before the two are
    // compared.
    if (org < 0) cvt = -cvt;
    // With a stem of 2 pixels (128), an outline distance of 190 differs by 62 and the stem's 128
    // is used. At 200 the difference is 72, so the outline wins and rounds to 192.
    if (std::llabs(cvt - org) > 68) cvt = org;
    Coord(moved, x) = Sat(base + RoundToGrid(Sat(cvt)));
  } else {
    // base holds 1/64 font units, so dividing by 64 returns whole font units for the scale factor.
    // A stem number past the end of the list also lands in this branch.
    const int64_t orus = (static_cast<int64_t>(Coord(in.base[p1], x)) - Coord(in.base[p0], x)) / 64;
    const int64_t org = TtMulFix(orus, in.ScaleFactor());
    int64_t distance = org;
    if (stem == -2) {
      distance = RoundToGrid(Sat(org));
      // The minimum keeps the side the point was on. A distance of exactly 0 counts as positive
      // and becomes one pixel.
      if (org >= 0 && distance < 64) distance = 64;
      if (org < 0 && distance > -64) distance = -64;
    }
    Coord(moved, x) = Sat(base + distance);
    // For -1 it is the final position that is rounded, not the distance, so the result also
    // depends on where the reference point stands.
    if (stem == -1) Coord(moved, x) = RoundByKind(Coord(moved, x), c.points[3]);
  }
  moved.touched |= Bit(x);
}

// A double link as the link functions run it: the point lower in the
// current outline (op1 on a tie) is the anchor unless the other lies
// nearer to the grid; the anchor is rounded, the other placed from it.
// With a stem: MIRP (the stem's pixels unless the outline's distance lies
// more than the cut-in from them, rounded, at least one pixel).  Without:
// the current distance rounded, at least one pixel, upward when the
// anchor is the lower point.
void DoubleLink(const TTH_COMMAND& c, TTH_INTERPRETER& in, bool x) {
  size_t top = static_cast<size_t>(c.points[0]), second = static_cast<size_t>(c.points[1]);
  auto cur = [&](size_t i) -> int32_t { return Coord(in.current[i], x); };
  if (cur(top) > cur(second)) std::swap(top, second);
  const size_t lower = top;
  auto error = [&](size_t i) { return std::llabs(static_cast<int64_t>(RoundToGrid(cur(i))) - cur(i)); };
  // A tie keeps the lower point as anchor. With points at 84 and 130 the errors are 20 and 2, so
  // the upper one is the anchor and goes to 128. The measured distance of 46 rounds to 64 and the
  // lower point lands on 64.
  if (error(top) > error(second)) std::swap(top, second);
  const size_t anchor = top, other = second;
  // Without a stem the distance is measured in the current outline first.
  const int64_t measured = std::llabs(static_cast<int64_t>(cur(other)) - cur(anchor));
  TTH_POINT& a = in.current[anchor];
  TTH_POINT& o = in.current[other];
  // This changes what cur() returns for the anchor, so the choice of anchor and the measured
  // distance must both be settled before it.
  Coord(a, x) = RoundToGrid(Coord(a, x));
  const std::vector<int32_t>& widths = x ? in.stemsV : in.stemsH;
  const int32_t stem = c.points[2];
  int64_t d = 0;
  if (stem >= 0 && stem < static_cast<int32_t>(widths.size())) {
    // With a stem, the direction comes from the unhinted outline and not from the order of the
    // points in the current one.
    const int64_t org = static_cast<int64_t>(Coord(in.unhinted[other], x)) - Coord(in.unhinted[anchor], x);
    int64_t cvt = static_cast<int64_t>(widths[static_cast<size_t>(stem)]) * 64;
    if (org < 0) cvt = -cvt;
    if (std::llabs(cvt - org) > 68) cvt = org;
    d = RoundToGrid(Sat(cvt));
    if (org >= 0 && d < 64) d = 64;
    if (org < 0 && d > -64) d = -64;
  } else {
    d = std::max<int64_t>(RoundToGrid(Sat(measured)), 64);
    if (anchor != lower) d = -d;
  }
  Coord(o, x) = Sat(Coord(a, x) + d);
  a.touched |= Bit(x);
  o.touched |= Bit(x);
}

// IP as the rasteriser runs it: the instructions make op3 reference point
// 1 and op2 reference point 2; distances in the original outline are
// measured in font units, the new one is their ratio of the current range
// (rounded as a 64-bit multiply-divide).
void Interpolation(const TTH_COMMAND& c, TTH_INTERPRETER& in, bool x) {
  TTH_POINT& p = in.current[static_cast<size_t>(c.points[0])];
  const auto rp2 = static_cast<size_t>(c.points[1]), rp1 = static_cast<size_t>(c.points[2]);
  const auto pi = static_cast<size_t>(c.points[0]);
  // Example: op3 at 100, op2 at 500 and the point at 200 font units, with op3 now at 64 and op2 at
  // 320. The distance 100 times the range 256 over 400 rounds to 64, so the point lands on 128.
  // Points outside the two references are extrapolated by the same ratio.
  const int64_t orgDist = (static_cast<int64_t>(Coord(in.base[pi], x)) - Coord(in.base[rp1], x)) / 64;
  const int64_t oldRange = (static_cast<int64_t>(Coord(in.base[rp2], x)) - Coord(in.base[rp1], x)) / 64;
  const int64_t curBase = Coord(in.current[rp1], x);
  const int64_t curRange = Coord(in.current[rp2], x) - curBase;
  // References at one original position: the rasteriser takes the
  // font-unit distance itself as the new distance.
  const int64_t newDist = orgDist == 0 ? 0 : oldRange != 0 ? TtMulDiv(orgDist, curRange, oldRange) : orgDist;
  Coord(p, x) = Sat(curBase + newDist);
  Coord(p, x) = RoundByKind(Coord(p, x), c.points[3]);
  p.touched |= Bit(x);
}

void Delta(const TTH_COMMAND& c, TTH_INTERPRETER& in, bool x, bool touch) {
  // Both ends of the size range are included; at other sizes the command does nothing, not even
  // touch the point.
  if (in.Size() < c.points[2] || in.Size() > c.points[3]) return;
  TTH_POINT& p = in.current[static_cast<size_t>(c.points[0])];
  // The shift operand counts eighths of a pixel, 8 units each, so 3 moves the point by 24/64.
  Coord(p, x) = Sat(static_cast<int64_t>(Coord(p, x)) + static_cast<int64_t>(c.points[1]) * 8);
  if (touch) p.touched |= Bit(x);
}

void AlignZone(const TTH_COMMAND& c, TTH_INTERPRETER& in, const std::vector<TTH_ZONE>& zones) {
  TTH_POINT& p = in.current[static_cast<size_t>(c.points[0])];
  // The operand indexes the list of its own side, top or bottom, and is not checked here.
  const TTH_ZONE& z = zones[static_cast<size_t>(c.points[1])];
  // A zone of height 0 puts the point exactly on its position; otherwise the point's own y is
  // rounded and the zone's position plays no part.
  p.y = z.height == 0 ? static_cast<int32_t>(z.position) : RoundToGrid(p.y);
  p.touched |= 2;
}

// D, the unhinted distance of op1 and op2 back in 1/64 font unit.
int32_t FontUnitDistance(const TTH_COMMAND& c, const TTH_INTERPRETER& in, bool x) {
  // At 1000 units per em and size 20, a distance of 128 (two pixels) becomes 50 * 128 = 6400,
  // which is 100 font units. The size is a divisor, so callers test CanRun first.
  const int64_t d = static_cast<int64_t>(Coord(in.unhinted[static_cast<size_t>(c.points[1])], x)) -
                    Coord(in.unhinted[static_cast<size_t>(c.points[0])], x);
  return Sat(static_cast<int64_t>(RoundHalfDown(static_cast<double>(in.UnitsPerEm()) / in.Size() * d)));
}

bool PointsExist(const TTH_COMMAND& c, const TTH_INTERPRETER& in) {
  // Covers just the leading operands that are point numbers; 6 is the size of the operand array.
  for (int i = 0; i < c.pointCount && i < 6; ++i) {
    if (c.points[i] < 0 || c.points[i] >= in.PointCount()) return false;
  }
  return true;
}

}  // namespace

void TTH_BASIC_COMMAND::CheckXStem(TTH_INTERPRETER& in) {
  // An em or size of 0 gives no distance to check: the stem stays.
  if (!in.CanRun() || !PointsExist(*this, in)) return;
  // The interpreter's answer overwrites the operand, so a later Apply uses the stem chosen here.
  points[2] = in.CheckStemX(points[2], FontUnitDistance(*this, in, true));
}
void TTH_BASIC_COMMAND::CheckYStem(TTH_INTERPRETER& in) {
  if (!in.CanRun() || !PointsExist(*this, in)) return;
  points[2] = in.CheckStemY(points[2], FontUnitDistance(*this, in, false));
}

// --- queries ----------------------------------------------------------------------

#define KIP_TTH_AXIS(Name, X) \
  bool Name::IsX() const { return X; }
KIP_TTH_AXIS(TTH_COMMAND_ALIGNTOP, false)
KIP_TTH_AXIS(TTH_COMMAND_ALIGNBOTTOM, false)
KIP_TTH_AXIS(TTH_COMMAND_SINGLELINKH, true)
KIP_TTH_AXIS(TTH_COMMAND_SINGLELINKV, false)
KIP_TTH_AXIS(TTH_COMMAND_DOUBLELINKH, true)
KIP_TTH_AXIS(TTH_COMMAND_DOUBLELINKV, false)
KIP_TTH_AXIS(TTH_COMMAND_ALIGNH, true)
KIP_TTH_AXIS(TTH_COMMAND_ALIGNV, false)
KIP_TTH_AXIS(TTH_COMMAND_INTERPOLATEH, true)
KIP_TTH_AXIS(TTH_COMMAND_INTERPOLATEV, false)
KIP_TTH_AXIS(TTH_COMMAND_MIDDLEDELTAH, true)
KIP_TTH_AXIS(TTH_COMMAND_MIDDLEDELTAV, false)
KIP_TTH_AXIS(TTH_COMMAND_FINALDELTAH, true)
KIP_TTH_AXIS(TTH_COMMAND_FINALDELTAV, false)
#undef KIP_TTH_AXIS

#define KIP_TTH_QUERIES(Name, Moves, Refs)                                   \
  bool Name::MovesPoint(int32_t p) const { return Moves; }                   \
  bool Name::IsReferencePoint(int32_t p) const { return (void)p, (Refs); }
KIP_TTH_QUERIES(TTH_COMMAND_ALIGNTOP, p == points[0], false)
KIP_TTH_QUERIES(TTH_COMMAND_ALIGNBOTTOM, p == points[0], false)
KIP_TTH_QUERIES(TTH_COMMAND_ALIGNH, p == points[0], false)
KIP_TTH_QUERIES(TTH_COMMAND_ALIGNV, p == points[0], false)
KIP_TTH_QUERIES(TTH_COMMAND_SINGLELINKH, p == points[1], p == points[0])
KIP_TTH_QUERIES(TTH_COMMAND_SINGLELINKV, p == points[1], p == points[0])
KIP_TTH_QUERIES(TTH_COMMAND_DOUBLELINKH, p == points[0] || p == points[1], false)
KIP_TTH_QUERIES(TTH_COMMAND_DOUBLELINKV, p == points[0] || p == points[1], false)
KIP_TTH_QUERIES(TTH_COMMAND_INTERPOLATEH, p == points[0], p == points[1] || p == points[2])
KIP_TTH_QUERIES(TTH_COMMAND_INTERPOLATEV, p == points[0], p == points[1] || p == points[2])
#undef KIP_TTH_QUERIES

bool TTH_COMMAND_MIDDLEDELTAH::MovesPoint(int32_t) const { return false; }
// The four delta classes answer false to both queries although their Apply shifts a point, so a
// search for the command that places a point passes over them.
bool TTH_COMMAND_MIDDLEDELTAH::IsReferencePoint(int32_t) const { return false; }
bool TTH_COMMAND_MIDDLEDELTAV::MovesPoint(int32_t) const { return false; }
bool TTH_COMMAND_MIDDLEDELTAV::IsReferencePoint(int32_t) const { return false; }
bool TTH_COMMAND_FINALDELTAH::MovesPoint(int32_t) const { return false; }
bool TTH_COMMAND_FINALDELTAH::IsReferencePoint(int32_t) const { return false; }
bool TTH_COMMAND_FINALDELTAV::MovesPoint(int32_t) const { return false; }
bool TTH_COMMAND_FINALDELTAV::IsReferencePoint(int32_t) const { return false; }

// --- Prepare -------------------------------------------------------------------------

void TTH_COMMAND_ALIGNTOP::Prepare(TTH_INTERPRETER&) {}
// The empty Prepare methods belong to commands without a stem operand, so there is nothing to
// settle before Apply.
void TTH_COMMAND_ALIGNBOTTOM::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_ALIGNH::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_ALIGNV::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_INTERPOLATEH::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_INTERPOLATEV::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_MIDDLEDELTAH::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_MIDDLEDELTAV::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_FINALDELTAH::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_FINALDELTAV::Prepare(TTH_INTERPRETER&) {}
void TTH_COMMAND_DOUBLELINKH::Prepare(TTH_INTERPRETER& in) { CheckXStem(in); }
void TTH_COMMAND_DOUBLELINKV::Prepare(TTH_INTERPRETER& in) { CheckYStem(in); }

namespace {
void ShortDistanceRule(TTH_COMMAND& c, const TTH_INTERPRETER& in, bool x) {
  if (!PointsExist(c, in)) return;
  const int64_t d = static_cast<int64_t>(Coord(in.unhinted[static_cast<size_t>(c.points[1])], x)) -
                    Coord(in.unhinted[static_cast<size_t>(c.points[0])], x);
  // Points at most 2/64 pixel apart lose the one-pixel minimum. Under -2 a distance of 2 would be
  // forced out to 64; under -1 it stays 2 and the moved point is then rounded by its own kind. The
  // change is kept in the command.
  if (std::llabs(d) <= 2 && c.points[2] == -2) c.points[2] = -1;
}
}  // namespace

void TTH_COMMAND_SINGLELINKH::Prepare(TTH_INTERPRETER& in) {
  CheckXStem(in);
  // Runs after the stem check so that it judges the operand that check left behind.
  ShortDistanceRule(*this, in, true);
}
void TTH_COMMAND_SINGLELINKV::Prepare(TTH_INTERPRETER& in) {
  CheckYStem(in);
  ShortDistanceRule(*this, in, false);
}

// --- Apply ----------------------------------------------------------------------------

void TTH_COMMAND_ALIGNTOP::Apply(TTH_INTERPRETER& in) const { AlignZone(*this, in, in.topZones); }
void TTH_COMMAND_ALIGNBOTTOM::Apply(TTH_INTERPRETER& in) const { AlignZone(*this, in, in.bottomZones); }
void TTH_COMMAND_ALIGNH::Apply(TTH_INTERPRETER& in) const {
  TTH_POINT& p = in.current[static_cast<size_t>(points[0])];
  // Touched whatever the rounding kind.
  RoundAndTouchX(p, points[1]);
  // Needed because RoundAndTouchX returns early, without setting the bit, when the kind is
  // negative.
  p.touched |= 1;
}
void TTH_COMMAND_ALIGNV::Apply(TTH_INTERPRETER& in) const {
  TTH_POINT& p = in.current[static_cast<size_t>(points[0])];
  RoundAndTouchY(p, points[1]);
  p.touched |= 2;
}
void TTH_COMMAND_SINGLELINKH::Apply(TTH_INTERPRETER& in) const { SingleLink(*this, in, true); }
void TTH_COMMAND_SINGLELINKV::Apply(TTH_INTERPRETER& in) const { SingleLink(*this, in, false); }
void TTH_COMMAND_DOUBLELINKH::Apply(TTH_INTERPRETER& in) const { DoubleLink(*this, in, true); }
void TTH_COMMAND_DOUBLELINKV::Apply(TTH_INTERPRETER& in) const { DoubleLink(*this, in, false); }
void TTH_COMMAND_INTERPOLATEH::Apply(TTH_INTERPRETER& in) const { Interpolation(*this, in, true); }
void TTH_COMMAND_INTERPOLATEV::Apply(TTH_INTERPRETER& in) const { Interpolation(*this, in, false); }
// Middle deltas mark the point as touched, while the final deltas below move it and leave its
// flags as they were.
void TTH_COMMAND_MIDDLEDELTAH::Apply(TTH_INTERPRETER& in) const { Delta(*this, in, true, true); }
void TTH_COMMAND_MIDDLEDELTAV::Apply(TTH_INTERPRETER& in) const { Delta(*this, in, false, true); }
void TTH_COMMAND_FINALDELTAH::Apply(TTH_INTERPRETER& in) const { Delta(*this, in, true, false); }
void TTH_COMMAND_FINALDELTAV::Apply(TTH_INTERPRETER& in) const { Delta(*this, in, false, false); }

}  // namespace eng
