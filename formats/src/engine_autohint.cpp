// The autohint bridge and the stem-snap measurement.
#include "kip/formats/engine_autohint.h"

#include <atomic>
#include <cmath>
#include <new>

#include "kip/engine/errors.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/formats/engine_transfer.h"
#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Null until SetRunAutohinter stores a routine. FindStems loads it once into a local, so its null
// test and its call use the same pointer even if another thread swaps it.
std::atomic<RunAutohinterRoutine> gRunAutohinter{nullptr};

// The scale for one font: em is 16.16 fixed point, userEm a plain integer. The defaults serve a
// character that has no font.
struct FontEms {
  Fixed em = kDefaultEm << 16;
  int32_t userEm = 1000;
};
FontEms EmsOf(Obj font) {
  FontEms e;
  if (!font) return e;
  // Only a positive em replaces the default, because ToUser divides by it.
  if (TagDictKnown(font, tag::em) && TagDictGetMReal(font, tag::em) > 0) e.em = TagDictGetMReal(font, tag::em);
  // Without a UserEm entry the whole part of em is used, so an em of 2048 << 16 gives 2048 and
  // coordinates keep their size.
  e.userEm = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : e.em >> 16;
  if (e.userEm <= 0) e.userEm = e.em >> 16;
  return e;
}
// The integer part of the user-unit value.
int32_t ToUser(Fixed v, const FontEms& e) {
  // Truncation goes toward zero: with em 1000 << 16 and userEm 1000, 10.75 gives 10 and -10.75
  // gives -10. The product is taken in double, so it can't overflow 32 bits.
  return static_cast<int32_t>(std::trunc(static_cast<double>(v) * e.userEm / static_cast<double>(e.em)));
}

// Collects the stems the autohinter sends.
class StemCollector final : public eng::bv2kip_transfer {
 public:
  explicit StemCollector(std::vector<AutohintStem>* stems) : stems_(stems) {}
  void add_hstem(int32_t position, int32_t width) override { stems_->push_back({false, position, width}); }
  void add_vstem(int32_t position, int32_t width) override { stems_->push_back({true, position, width}); }

 private:
  // Borrowed from the caller; stems are appended and earlier entries stay.
  std::vector<AutohintStem>* stems_;
};

struct AutohintWalk {
  AutohintInput* in;
  FontEms ems;
};
void AddPoint(PathProcs* p, Fixed x, Fixed y, int32_t kind) {
  auto* w = static_cast<AutohintWalk*>(p->data);
  w->in->points.push_back({ToUser(x, w->ems), ToUser(y, w->ems), kind});
}

}  // namespace

void SetRunAutohinter(RunAutohinterRoutine routine) { gRunAutohinter.store(routine); }

int32_t RunEngineAutohint(const AutohintInput& input, eng::bv2kip_transfer* receiver) {
  if (input.points.empty()) return 0;
  std::vector<eng::AutohintPoint> points;
  points.reserve(input.points.size());
  for (const AutohintPoint& p : input.points) points.push_back({p.x, p.y, p.kind});
  eng::AutohintOutlineRecord record;
  record.em = input.unitsPerEm > 0 ? input.unitsPerEm : 1000;
  record.count = static_cast<int32_t>(points.size());
  // The record only points at the local vector, which must stay alive and unresized until
  // AutohintOutline returns.
  record.points = points.data();
  // The blue values' pairs first (the baseline's leads), then the other
  // blues; the engine tells them apart by height.
  int n = 0;
  // At most 24 values, or 12 pairs, are taken, and an odd last value is dropped. Seven blue pairs
  // leave room for five of the other blues.
  for (const std::vector<int32_t>* list : {&input.blues, &input.otherBlues})
    for (size_t i = 0; i + 1 < list->size() && n + 1 < 24; i += 2) {
      record.zones[n++] = (*list)[i];
      record.zones[n++] = (*list)[i + 1];
    }
  record.zoneCount = n;
  const int found = eng::AutohintOutline(&record, receiver);
  // Tested before the clamp below, which turns any other negative result into 0.
  if (found == eng::kAutohintOutlineTooLarge) return kAutohintTooLarge;
  return found < 0 ? 0 : found;
}

int32_t AutohintNodeLimit() { return eng::kStemHinterNodeLimit; }

// Counts a move or line point as one node and three curve points as one. A move, a line and one
// curve arrive as five points and give three nodes.
int32_t AutohintNodeCount(const AutohintInput& input) {
  int32_t nodes = 0, curvePoints = 0;
  for (const AutohintPoint& p : input.points) {
    if (p.kind != kAutohintCurve) ++nodes;
    else if (++curvePoints % 3 == 0) ++nodes;
  }
  return nodes;
}

void InstallEngineAutohintRoutine() { SetRunAutohinter(&RunEngineAutohint); }

// False means a null argument or no path list, and leaves the input untouched. An outline without
// points still returns true, so FindStems tests for that itself.
bool CollectAutohintInput(Obj character, AutohintInput* input) {
  if (!character || !input) return false;
  Obj list = CharPathList(character);
  if (!list) return false;
  *input = AutohintInput{};
  Obj font = TagDictGet(character, tag::font);
  const FontEms ems = EmsOf(font);
  input->unitsPerEm = ems.userEm;
  // The callbacks capture nothing, so this local reaches them as an integer and then through
  // procs.data.
  AutohintWalk walk{input, ems};
  MListEach(list, [](Obj e, intptr_t a, Obj, int32_t) {
    if (ObjectIsKindOf(e, kClass_CharCompPath)) return;  // own contours only
    PathProcs procs;
    PathIterInit(e, &procs, nullptr);
    procs.data = reinterpret_cast<void*>(a);
    procs.move = [](Fixed x, Fixed y, PathProcs* p) { AddPoint(p, x, y, kAutohintMove); };
    procs.line = [](Fixed x, Fixed y, PathProcs* p) { AddPoint(p, x, y, kAutohintLine); };
    procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
      // Both control points go before the end point; AutohintNodeCount relies on there being three
      // per curve.
      AddPoint(p, x1, y1, kAutohintCurve);
      AddPoint(p, x2, y2, kAutohintCurve);
      AddPoint(p, x3, y3, kAutohintCurve);
    };
    // Closing adds no point; contours are separated only by their move points.
    procs.close = [](PathProcs*) {};
    Send<sel::PathForAll_t>(e, &procs);
  }, reinterpret_cast<intptr_t>(&walk));
  if (font) {
    if (Obj zones = TagDictGet(font, tag::yZones); zones && ObjectIsKindOf(zones, kClass_BlueZone)) {
      for (int32_t i = 0, n = BlueZoneCount(zones); i < n; ++i) {
        const BlueZoneRecord z = BlueZoneAt(zones, i);
        std::vector<int32_t>& to = (z.kind & 3) != 0 ? input->blues : input->otherBlues;
        // Bottom then top, always together, since RunEngineAutohint reads these lists two values
        // at a time.
        to.push_back(ToUser(z.bottom, ems));
        to.push_back(ToUser(z.top, ems));
      }
    }
  }
  return true;
}

bool EngineAutohinter::FindStems(Obj character, std::vector<AutohintStem>* stems, AutohintRefusal* refusal) {
  const RunAutohinterRoutine run = gRunAutohinter.load();
  // A missing routine raises a failure, so it can't be mistaken for a glyph without stems.
  if (!run) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  AutohintInput input;
  if (!CollectAutohintInput(character, &input) || input.points.empty()) return false;
  StemCollector collector(stems);
  int32_t found = 0;
  try {
    found = run(input, &collector);
  } catch (const eng::Error& e) {
    RaiseEngineFailure(e.code(), 0);
  } catch (const std::bad_alloc&) {
    RaiseFailure(kFailNoMemory, 0);
  }
  // The refusal is written only for an outline that is too large; otherwise the caller's value
  // stays as it was.
  if (found == kAutohintTooLarge && refusal) *refusal = {AutohintNodeCount(input), AutohintNodeLimit()};
  return found > 0;
}

void InstallEngineAutohinter() {
  // Static because SetAutohinter is given its address, which has to stay valid after this function
  // returns.
  static EngineAutohinter hinter;
  SetAutohinter(&hinter);
}

void CollectFontStemSnaps(Obj font, int32_t horizontal[6], int32_t vertical[6]) {
  // Cleared first, so a null font, a font without chars and any unfilled slot all read as 0.
  for (int i = 0; i < 6; ++i) horizontal[i] = vertical[i] = 0;
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars) return;
  eng::bv2kip_transfer_stems collector(6, 6);
  struct Ctx {
    eng::bv2kip_transfer_stems* c;
    FontEms ems;
  } ctx{&collector, EmsOf(font)};
  try {
    Send<sel::LODictForAll_t>(chars, [](int32_t, Obj ch, intptr_t a, Obj) {
      auto* c = reinterpret_cast<Ctx*>(a);
      Obj hints = TagDictGet(ch, tag::hints);
      if (!hints) return;
      for (int32_t type : {1, 0}) {
        Obj list = Send<sel::GetHintOfType_t>(hints, type, 1);
        if (!list) continue;
        uint8_t rec[kStemRecordSize];
        // No count is asked for; the loop ends when GetIndexItem_t reports no item at i.
        for (int32_t i = 0; Send<sel::GetIndexItem_t>(list, i, rec); ++i) {
          const StemRecord s = UnpackStem(rec);
          // The width is converted from the exact difference, not from two truncated edges: at one
          // user unit per 1/65536 em step of 65536, edges 10.6 and 20.5 give 9, where 20 - 10
          // would give 10.
          const int32_t p = ToUser(s.e1, c->ems), w = ToUser(s.e2 - s.e1, c->ems);
          if (type == 1) {
            c->c->add_hstem(p, w);
          } else {
            c->c->add_vstem(p, w);
          }
        }
      }
    }, reinterpret_cast<intptr_t>(&ctx), false);
  } catch (const eng::Error& e) {
    RaiseEngineFailure(e.code(), 0);
  }
  int32_t h[6] = {}, v[6] = {};
  int hn = 0, vn = 0;
  collector.GetStemSnaps(h, &hn, v, &vn);
  // Bounded by both the reported count and the six slots of the caller's array.
  for (int i = 0; i < hn && i < 6; ++i) horizontal[i] = h[i];
  for (int i = 0; i < vn && i < 6; ++i) vertical[i] = v[i];
}

}  // namespace kip
