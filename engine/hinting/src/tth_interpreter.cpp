// TTH_INTERPRETER: binding, points, sizes, running a program, checking
// loaded commands.
#include "kip/engine/hinting/tth_interpreter.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Values worked out in 64 bits stop at the int32_t limits here, so an oversized coordinate does
// not wrap round to the opposite sign.
int32_t Sat(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Sizes a run accepts; 65,535 is the largest ppem a rasteriser is asked for.
constexpr int32_t kLargestSize = 65535;

}  // namespace

TTH_INTERPRETER::TTH_INTERPRETER() { Attach(nullptr, nullptr); }

TTH_INTERPRETER::~TTH_INTERPRETER() = default;

TTH_COMMAND* TTH_INTERPRETER::CreateCommand(int kind) { return MakeTthCommand(kind); }

// The font has to be set first: SetGlyph builds the points, and BuildPoints takes the em for the
// phantom points, and the glyph list for components, from the font.
void TTH_INTERPRETER::Attach(FONT* font, GLYPH* glyph) {
  SetFont(font);
  SetGlyph(glyph);
}

void TTH_INTERPRETER::SetFont(FONT* font) {
  font_ = font;
  em_ = 1000;
  if (font == nullptr) return;
  em_ = font->info.unitsPerEm;
  const TTINFO& tt = font->tt;
  topZonesFU.clear();
  bottomZonesFU.clear();
  for (int i = 0; i < tt.topZones.Count(); ++i) topZonesFU.push_back({tt.topZones.At(i)->hint.position, tt.topZones.At(i)->hint.width});
  for (int i = 0; i < tt.bottomZones.Count(); ++i) {
    bottomZonesFU.push_back({tt.bottomZones.At(i)->hint.position, tt.bottomZones.At(i)->hint.width});
  }
  auto stems = [](const DYNARRAY<TTSTEM>& from, std::vector<TTH_STEM>* to) {
    to->clear();
    for (int i = 0; i < from.Count(); ++i) {
      TTH_STEM s;
      s.width = from.At(i)->width;
      for (int k = 0; k < 4; ++k) s.thresholds[k] = from.At(i)->thresholds[k];
      to->push_back(s);
    }
  };
  stems(tt.stemsH, &stemsHFU);
  stems(tt.stemsV, &stemsVFU);
  zoneDeltas.clear();
  for (const TTZONEDELTA& d : tt.zoneDeltas) zoneDeltas.push_back({d.zone, d.size, d.step});
  // The working zones and stems start as font-unit copies. SetSize overwrites them with scaled
  // values taken from the FU lists, which stay unscaled so that rounding does not build up from
  // one size to the next.
  topZones = topZonesFU;
  bottomZones = bottomZonesFU;
  stemsH.clear();
  stemsV.clear();
  for (const TTH_STEM& s : stemsHFU) stemsH.push_back(s.width);
  for (const TTH_STEM& s : stemsVFU) stemsV.push_back(s.width);
  scaled_ = false;
}

void TTH_INTERPRETER::SetGlyph(GLYPH* glyph, GLYPH* const* glyphs, int glyphCount) {
  glyph_ = glyph;
  BuildPoints(glyphs, glyphCount);
}

namespace {

// Each node kept gives one point, its first, so cubic pieces must already be quadratic when this
// is called. Positions are stored in 1/64 font unit relative to origin: x = 150 with an origin of
// 50 becomes 6400.
void AppendNodes(const GLYPH& g, std::vector<TTH_POINT>* out, SPOINT origin) {
  const int masters = g.Masters();
  const bool skipFlagged = EnginePrefs().hideFlaggedContours != 0;
  bool skipping = false;
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    if (n == nullptr || n->PointCount() == 0) continue;
    // The flag on the move node decides for its whole contour. A skipped contour takes up no point
    // numbers, so the points after it get lower numbers than they would have if it were shown.
    if (n->IsMove()) skipping = skipFlagged && (n->header & kNodeFlag) != 0;
    if (skipping) continue;
    const SPOINT* p = n->PointAt(masters, 0, 0);
    TTH_POINT t;
    t.x = (static_cast<int32_t>(p->x) - origin.x) * 64;
    t.y = (static_cast<int32_t>(p->y) - origin.y) * 64;
    // Bit 1 marks an on-curve point, bit 2 an off-curve point and 0x10 the first point of a
    // contour. InterpolateUntouched finds the contour ends by 0x10 alone.
    t.flags = static_cast<uint16_t>((n->IsOffCurve() ? 2 : 1) | (n->IsMove() ? 0x10 : 0));
    out->push_back(t);
  }
}

}  // namespace

void TTH_INTERPRETER::BuildPoints(GLYPH* const* glyphs, int glyphCount) {
  base.clear();
  if (glyph_ != nullptr) {
    // A caller that passes no glyph list gets the font's own, which is what the components are
    // looked up in.
    if (glyphs == nullptr && font_ != nullptr) {
      glyphs = font_->glyphs.Data();
      glyphCount = font_->glyphs.Count();
    }
    const bool composite = glyph_->components != nullptr && glyph_->components->Count() > 0;
    if (composite || glyph_->HasCurves()) {
      // Built on a copy: components decomposed (their visual programs
      // merged), cubic pieces made quadratic, as the TrueType output has them.
      auto copy = std::make_unique<GLYPH>(glyph_);
      if (composite && glyphs != nullptr) copy->DecomposeComponents(glyphs, glyphCount, 7);
      if (copy->HasCurves()) copy->ConvertToQuadratic();
      AppendNodes(*copy, &base, point);
    } else {
      AppendNodes(*glyph_, &base, point);
    }
    // The two phantom points lie at x = 0 and at the advance width, a fiftieth of the em below the
    // baseline (20 units for an em of 1000), before the origin is taken off.
    const int32_t d = em_ / 50;
    const int32_t advance = glyph_->Metrics(0).x;
    TTH_POINT left, right;
    left.x = -point.x * 64;
    left.y = (-point.y - d) * 64;
    left.flags = 0x11;
    right.x = (advance - point.x) * 64;
    right.y = left.y;
    right.flags = 0x11;
    // The phantom points must stay the last two, left then right: InterpolateUntouched,
    // MovesPhantomPoint and PointBounds find them by counting back from the end.
    base.push_back(left);
    base.push_back(right);
  }
  unhinted = base;
  current = base;
  scaled_ = false;
}

// f is the stem width at this size, rounded to the nearest pixel: width 80, em 1000 and size 20
// give (3200 + 1000) / 2000 = 2. It divides by em_, so em_ must not be 0.
int32_t TTH_INTERPRETER::StemPixels(const TTH_STEM& s) const {
  const int64_t f = (2LL * s.width * size_ + em_) / (2LL * em_);
  auto atLeast = [&](int64_t m) { return Sat(std::max<int64_t>(m, f)); };
  const int16_t* t = s.thresholds;
  if (t[0] == 0 && t[1] == 0) return atLeast(1);
  // Each threshold is the first size at which the stem grows by another pixel. With thresholds 12,
  // 20, 30 and 40, size 19 gives 2 pixels and size 40 gives 5, or more if the rounded width is
  // larger.
  if (size_ < t[0]) return 1;
  if (size_ < t[1]) return 2;
  if (size_ < t[2]) return 3;
  if (size_ < t[3]) return 4;
  return atLeast(5);
}

// The factor turns font units into 1/64 pixel, in 16.16 form and rounded. For em 1000 and size 10
// it is 640 / 1000 * 65536, stored as 41943.
int64_t TTH_INTERPRETER::ScaleFactor() const {
  return em_ > 0 ? ((static_cast<int64_t>(size_) * 64 << 16) + em_ / 2) / em_ : 0;
}

// Each call starts again from base and the FU lists, so the moves of an earlier run are dropped. A
// negative size keeps the last one.
void TTH_INTERPRETER::SetSize(int32_t size) {
  if (size >= 0) size_ = size;
  current = base;
  topZones = topZonesFU;
  bottomZones = bottomZonesFU;
  stemsH.assign(stemsHFU.size(), 0);
  stemsV.assign(stemsVFU.size(), 0);
  // An em or size of 0 (or beyond any rasteriser) scales nothing and runs
  // nothing: the points stay unhinted in 1/64 font unit.
  scaled_ = em_ > 0 && size_ > 0 && size_ <= kLargestSize;
  if (!scaled_) {
    unhinted = current;
    // Zones and stems are zeroed when nothing is scaled, so no font-unit value can be taken for
    // pixels.
    for (TTH_ZONE& z : topZones) z = {};
    for (TTH_ZONE& z : bottomZones) z = {};
    return;
  }
  // The rasteriser's scaling: a 16.16 factor, each product rounded half
  // away from zero.  It differs from rounding x * size / em only where the
  // product lies within a rounding step of a half, and keeps the points
  // where FreeType puts them.
  const int64_t factor = ((static_cast<int64_t>(size_) * 64 << 16) + em_ / 2) / em_;
  auto scale = [factor](int32_t v) {
    // v is in 1/64 font unit: the 16.16 factor applies to whole units.
    const int64_t units = v;
    // The shift of 22 takes off the 16 fraction bits of the factor and the 6 of the 1/64 unit. At
    // em 1000 and size 10, x = 500 is stored as 32000; times 41943 and rounded that gives 320,
    // which is 5 pixels.
    const int64_t product = units * factor;
    const int64_t r = product >= 0 ? (product + (int64_t{1} << 21)) >> 22 : -((-product + (int64_t{1} << 21)) >> 22);
    return Sat(r);
  };
  for (TTH_POINT& p : current) {
    p.x = scale(p.x);
    p.y = scale(p.y);
    p.touched = 0;
  }
  // The scaled but unmoved outline is kept as the reference InterpolateUntouched measures movement
  // against.
  unhinted = current;
  const int nb = static_cast<int>(bottomZones.size());
  auto scaleZone = [&](TTH_ZONE& z, int number) {
    int32_t step = 0;
    // The first delta that matches both zone and size wins; later duplicates are ignored.
    for (const TTH_ZONEDELTA& d : zoneDeltas) {
      if (d.zone == number && d.size == size_) {
        step = d.step;
        break;
      }
    }
    // The size of the position is rounded and the sign put back afterwards, so zones above and
    // below zero round alike. At em 1000 and size 12, position 720 gives 553, then 9 pixels,
    // stored as 576.
    const int64_t s = (std::llabs(static_cast<int64_t>(z.position)) * 64 * size_ + em_ / 2) / em_;
    const int64_t r = (s + 32) / 64;
    int64_t p = r * 64;
    if (z.position < 0) p = -p;
    // A step is worth 8/64, an eighth of a pixel, and the sum is put through RoundToGrid again.
    p += static_cast<int64_t>(step) * 8;
    const int32_t rounded = RoundToGrid(Sat(p));
    // The limits are the outermost whole pixels that fit in 16 bits, so clamping cannot leave a
    // zone between grid lines.
    z.position = static_cast<int16_t>(std::clamp<int32_t>(rounded, INT16_MIN / 64 * 64, INT16_MAX / 64 * 64));
    // Unlike the position, the height becomes whole pixels, with the fraction cut off.
    z.height = static_cast<int16_t>(std::abs(static_cast<int32_t>(z.height)) * static_cast<int64_t>(size_) / em_);
  };
  // Zone deltas count the bottom zones first and the top zones after them, so top zone 0 has the
  // number nb.
  for (int i = 0; i < nb; ++i) scaleZone(bottomZones[static_cast<size_t>(i)], i);
  for (size_t i = 0; i < topZones.size(); ++i) scaleZone(topZones[i], nb + static_cast<int>(i));
  for (size_t i = 0; i < stemsHFU.size(); ++i) stemsH[i] = StemPixels(stemsHFU[i]);
  for (size_t i = 0; i < stemsVFU.size(); ++i) stemsV[i] = StemPixels(stemsVFU[i]);
}

// Ordering rewrites the command list itself, so it carries over to later runs. A size that cannot
// be scaled leaves the points unhinted and applies no command.
void TTH_INTERPRETER::Run(int32_t size, bool order) {
  if (order) OrderCommands();
  SetSize(size < 0 ? size_ : size);
  if (!scaled_) return;
  ApplyAll();
}

namespace {

// Whether each command is one the interpreter runs (a TTH_BASIC_COMMAND),
// asked of its dynamic type once per type rather than by a cast of every
// command in every run: a glyph's program runs at every size measured.
class RunnableCommands {
 public:
  // The answers for up to 24 types are remembered. Once the table is full, a new type is cast on
  // each call, which is slower but gives the same result.
  const TTH_BASIC_COMMAND* Of(const TTH_COMMAND* command) {
    if (command == nullptr) return nullptr;
    const std::type_info* type = &typeid(*command);
    for (int i = 0; i < known_; ++i)
      if (types_[i] == type)
        return runnable_[i] ? static_cast<const TTH_BASIC_COMMAND*>(command) : nullptr;
    const auto* basic = dynamic_cast<const TTH_BASIC_COMMAND*>(command);
    // Single inheritance: the cast keeps the address, so the answer holds
    // for every command of the type.
    if (known_ < kTypes && static_cast<const void*>(basic) == static_cast<const void*>(command)) {
      types_[known_] = type;
      runnable_[known_++] = true;
    } else if (known_ < kTypes && basic == nullptr) {
      types_[known_] = type;
      runnable_[known_++] = false;
    }
    return basic;
  }

 private:
  static constexpr int kTypes = 24;
  const std::type_info* types_[kTypes] = {};
  bool runnable_[kTypes] = {};
  int known_ = 0;
};

}  // namespace

// Final deltas wait until both axes are interpolated, so they move their own point without pulling
// the untouched neighbours along. The split relies on kinds from kTthFinalDeltaH upwards being the
// ones that run last.
void TTH_INTERPRETER::ApplyAll() {
  RunnableCommands runnable;
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_BASIC_COMMAND* c = runnable.Of(*commands.At(i));
    if (c != nullptr && c->kind < kTthFinalDeltaH) c->Apply(*this);
  }
  InterpolateUntouched(true);
  InterpolateUntouched(false);
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_BASIC_COMMAND* c = runnable.Of(*commands.At(i));
    if (c != nullptr && c->kind >= kTthFinalDeltaH) c->Apply(*this);
  }
}

// IUP as the rasteriser runs it: per contour, the untouched points between
// two touched ones (in contour order, wrapping) are shifted like the
// nearer one when they lie outside the two in the original outline, else
// placed by their font-unit position in the pair's current range (a 16.16
// ratio); a contour with one touched point is shifted with it.
void TTH_INTERPRETER::InterpolateUntouched(bool x) {
  // Touching is recorded per axis, 1 for x and 2 for y, so a point moved only in x is still
  // interpolated in y. The two phantom points are left out.
  const uint16_t bit = x ? 1 : 2;
  const int n = PointCount() - 2;
  auto co = [x](const TTH_POINT& p) -> int64_t { return x ? p.x : p.y; };
  auto set = [x](TTH_POINT& p, int64_t v) { (x ? p.x : p.y) = Sat(v); };
  auto orus = [&](int i) { return co(base[static_cast<size_t>(i)]) / 64; };
  auto org = [&](int i) { return co(unhinted[static_cast<size_t>(i)]); };
  auto cur = [&](int i) { return co(current[static_cast<size_t>(i)]); };
  // With references at 100 and 300 font units, scaled to 64 and 192 and moved to 64 and 256, the
  // ratio is 192 / 200. A point at 200 units lands on 64 + 96 = 160, and one scaled to 200 lies
  // outside and moves by 64 to 264.
  auto interpolate = [&](int p1, int p2, int ref1, int ref2) {
    if (p1 > p2) return;
    int64_t orus1 = orus(ref1), orus2 = orus(ref2);
    if (orus1 > orus2) {
      std::swap(orus1, orus2);
      std::swap(ref1, ref2);
    }
    const int64_t org1 = org(ref1), org2 = org(ref2);
    const int64_t cur1 = cur(ref1), cur2 = cur(ref2);
    const int64_t delta1 = cur1 - org1, delta2 = cur2 - org2;
    int64_t scale = 0;
    bool scaleValid = false;
    for (int i = p1; i <= p2; ++i) {
      int64_t v = org(i);
      if (v <= org1) {
        v += delta1;
      } else if (v >= org2) {
        v += delta2;
      } else if (cur1 == cur2 || orus1 == orus2) {
        // When the references coincide, in font units or after moving, there is no usable ratio,
        // and a zero difference must not reach the division.
        v = cur1;
      } else {
        if (!scaleValid) {
          scaleValid = true;
          scale = TtDivFix(cur2 - cur1, orus2 - orus1);
        }
        v = cur1 + TtMulFix(orus(i) - orus1, scale);
      }
      set(current[static_cast<size_t>(i)], v);
    }
  };
  // The touched point is passed over because it already carries the movement.
  auto shift = [&](int p1, int p2, int p) {
    const int64_t d = cur(p) - org(p);
    if (d == 0) return;
    for (int i = p1; i <= p2; ++i)
      if (i != p) set(current[static_cast<size_t>(i)], cur(i) + d);
  };
  int first = 0;
  while (first < n) {
    int last = first;
    while (last + 1 < n && (current[static_cast<size_t>(last + 1)].flags & 0x10) == 0) ++last;
    int point = first;
    while (point <= last && (current[static_cast<size_t>(point)].touched & bit) == 0) ++point;
    if (point <= last) {
      const int firstTouched = point;
      int touched = point;
      for (++point; point <= last; ++point) {
        if ((current[static_cast<size_t>(point)].touched & bit) == 0) continue;
        interpolate(touched + 1, point - 1, touched, point);
        touched = point;
      }
      if (touched == firstTouched) {
        shift(first, last, touched);
      } else {
        // The points after the last touched one and those before the first form a single stretch
        // across the contour's start, so both use the same pair of references.
        interpolate(touched + 1, last, touched, firstTouched);
        if (firstTouched > first) interpolate(first, firstTouched - 1, touched, firstTouched);
      }
    }
    first = last + 1;
  }
}

// The font and glyph must be attached beforehand, since Validate compares the commands with the
// current points, zones and stems. A null glyph leaves the loaded commands alone.
void TTH_INTERPRETER::LoadFromGlyph(const GLYPH* glyph) {
  if (glyph == nullptr) return;
  Clear();
  LoadChecked(glyph->ttProgram, glyph->ttProgramSize, 0);
}

void TTH_INTERPRETER::LoadChecked(const uint8_t* bytes, int32_t length, int32_t pointShift) {
  LoadProgram(bytes, length, pointShift);
  Validate();
}

// Commands that cannot be run, or that name a missing point, are deleted; other bad values are
// repaired. The result counts repairs, so one delta with bad sizes and a bad step adds 2.
int TTH_INTERPRETER::Validate() {
  int changed = 0;
  const int32_t n = PointCount();
  DYNARRAY<TTH_COMMAND*> kept;
  for (int i = 0; i < commands.Count(); ++i) {
    TTH_COMMAND* c = *commands.At(i);
    bool ok = dynamic_cast<TTH_BASIC_COMMAND*>(c) != nullptr;
    for (int k = 0; ok && k < c->pointCount && k < 6; ++k) ok = c->points[k] >= 0 && c->points[k] < n;
    if (!ok) {
      delete c;
      ++changed;
      continue;
    }
    if (c->kind == kTthAlignTop || c->kind == kTthAlignBottom) {
      const auto zones = static_cast<int32_t>(c->kind == kTthAlignTop ? topZonesFU.size() : bottomZonesFU.size());
      if (c->points[1] < 0 || c->points[1] >= zones) {
        // The point is still good when only its zone is missing, so the command becomes a plain
        // vertical alignment of that point.
        TTH_COMMAND* v = new TTH_COMMAND_ALIGNV(c->points[0], 0);
        delete c;
        c = v;
        ++changed;
      }
    } else if (c->kind >= kTthSingleLinkH && c->kind <= kTthDoubleLinkV) {
      const bool x = c->kind == kTthSingleLinkH || c->kind == kTthDoubleLinkH;
      // Horizontal links measure across vertical stems, hence the crossed lists. Stem numbers -1
      // and -2 are valid without an entry in the list; other bad numbers become -1.
      const auto stems = static_cast<int32_t>(x ? stemsVFU.size() : stemsHFU.size());
      if (c->points[2] >= stems || c->points[2] < -2) {
        c->points[2] = -1;
        ++changed;
      }
    } else if (IsTthDelta(c->kind)) {
      const int32_t a = std::clamp(c->points[2], 1, 255), b = std::clamp(c->points[3], 1, 255);
      if (a != c->points[2] || b != c->points[3]) ++changed;
      c->points[2] = a;
      c->points[3] = b;
      if (c->points[1] < -1000 || c->points[1] > 1000) {
        c->points[1] = std::clamp(c->points[1], -1000, 1000);
        ++changed;
      }
    }
    try {
      kept.Append(&c);
    } catch (...) {
      delete c;
      throw;
    }
  }
  commands.RemoveAll();
  for (int i = 0; i < kept.Count(); ++i) commands.Append(kept.At(i));
  return changed;
}

// Horizontal deltas are tested by their point directly, and the other commands are asked through
// MovesPoint. With TrueType phantom points, a move in x changes the side bearing or the advance
// width.
int TTH_INTERPRETER::MovesPhantomPoint() const {
  const int32_t n = PointCount();
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    if ((c->kind == kTthMiddleDeltaH || c->kind == kTthFinalDeltaH) && (c->points[0] == n - 2 || c->points[0] == n - 1)) {
      return 1;
    }
    if (c->MovesPoint(n - 2) || c->MovesPoint(n - 1)) return 1;
  }
  return 0;
}

int TTH_INTERPRETER::HasYCommand() const {
  for (int i = 0; i < commands.Count(); ++i) {
    if ((*commands.At(i))->IsY()) return 1;
  }
  return 0;
}

int TTH_INTERPRETER::HasYDelta() const {
  for (int i = 0; i < commands.Count(); ++i) {
    const int k = (*commands.At(i))->kind;
    if (k == kTthMiddleDeltaV || k == kTthFinalDeltaV) return 1;
  }
  return 0;
}

// The distance is in 1/64 font unit and must lie between half and twice the stem width, ends
// included. For a stem of 80 units a distance of 100 keeps the stem, while 170 gives -1. A
// negative stem number is returned unchanged.
int32_t TTH_INTERPRETER::CheckStemX(int32_t stem, int32_t distance) const {
  if (stem < 0 || stem >= static_cast<int32_t>(stemsVFU.size())) return stem < 0 ? stem : -1;
  const int64_t w = static_cast<int64_t>(stemsVFU[static_cast<size_t>(stem)].width) * 64;
  const int64_t a = std::llabs(static_cast<int64_t>(distance));
  return (std::llabs(a - w) > std::min(a, w) || a == 0) ? -1 : stem;
}

int32_t TTH_INTERPRETER::CheckStemY(int32_t stem, int32_t distance) const {
  if (stem < 0 || stem >= static_cast<int32_t>(stemsHFU.size())) return stem < 0 ? stem : -1;
  const int64_t w = static_cast<int64_t>(stemsHFU[static_cast<size_t>(stem)].width) * 64;
  const int64_t a = std::llabs(static_cast<int64_t>(distance));
  return (std::llabs(a - w) > std::min(a, w) || a == 0) ? -1 : stem;
}

void PointBounds(IRECT* box, const std::vector<TTH_POINT>& points) {
  box->SetEmpty();
  // Adding 2 to i, not taking 2 from the size, keeps the unsigned test right for lists shorter
  // than two points.
  for (size_t i = 0; i + 2 < points.size(); ++i) {
    const TTH_POINT& p = points[i];
    box->min.x = std::min(box->min.x, p.x);
    box->min.y = std::min(box->min.y, p.y);
    box->max.x = std::max(box->max.x, p.x);
    box->max.y = std::max(box->max.y, p.y);
  }
}

}  // namespace eng
