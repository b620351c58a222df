// Hint markers, picking, drag reordering, enable bits and the undoable hint
// commands of the outline window.
#include <algorithm>
#include <cstdlib>

#include "kip/model/hint_edit.h"

#include "kip/model/autohint.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/char_ops.h"
#include "kip/model/encoding.h"
#include "kip/model/component_walk_callbacks.h"
#include "kip/model/selection_counters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Null members until SetHintViewHooks fills them. The code here tests a hook before calling it and
// falls back to a default, so the hint code also works with no view attached.
HintViewHooks gHintViewHooks;

Fixed Abs(Fixed v) { return v < 0 ? -v : v; }

// Lists of a direction in marker order.
constexpr int32_t kVerticalLists[2] = {kHintVStem, kHintVSerif};
constexpr int32_t kHorizontalLists[2] = {kHintHStem, kHintHSerif};
// Stems come before serifs. HintMarkers numbers its rows and HintDrag offsets its lists in this
// order, so a change here moves both together.
const int32_t* ListsOf(int32_t direction) {
  return direction == kHintDirHorizontal ? kHorizontalLists : kVerticalLists;
}

bool IsStemType(int32_t type) { return type == kHintVStem || type == kHintHStem; }

// A horizontal stem flagged 0x0100 and 0x0008 has no marker.
bool HasMarker(int32_t type, uint16_t flags) {
  return !(type == kHintHStem && (flags & kHintStoredMark) && (flags & kHintConflict));
}

// The edges a marker spans and a stem's second edge.
void MarkerSpan(Obj list, int32_t type, int32_t i, HintMarker* m) {
  // The two edges of a record can stand in either order, so lo and hi are sorted here. second
  // keeps the stored second edge, which lets Marquee tell which end of the marker was picked.
  if (IsStemType(type)) {
    const StemRecord r = StemAt(list, i);
    m->lo = std::min(r.e1, r.e2);
    m->hi = std::max(r.e1, r.e2);
    m->second = r.e2;
  } else {
    const SerifRecord r = SerifAt(list, i);
    m->lo = std::min(r.outer1, r.outer2);
    m->hi = std::max(r.outer1, r.outer2);
    m->second = r.outer2;
  }
}

uint16_t FlagsOf(Obj list, int32_t i) { return Send<sel::HintNdxFlags_t>(list, i); }

void SetFlagsOf(Obj list, int32_t i, uint16_t flags) {
  // Clearing the complement of flags while setting flags replaces the whole flag word, not just
  // the bits that are on.
  HintSetFlags(list, i, flags, static_cast<uint16_t>(~flags));
}

Obj FontOfChar(Obj character) { return TagDictGet(character, tag::font); }

// Two user units in the internal em.
Fixed TwoUnits() { return EmScaleFromUser(FixedFromInt(2)); }

// Marquee over one direction's markers; with apply false only the look
// changes are measured (records untouched).  Answers the number of hits.
struct MarqueeResult {
  int32_t hits = 0;
  // Index of a hit stem whose second edge lies near the middle of the rectangle, or -1 when there
  // was none. A later hit overwrites an earlier one, so it is meaningful only together with hits
  // == 1.
  int32_t handle = -1;
  // Grows only when apply is false; an applying marquee leaves it empty.
  FixRect changed = kFixRectEmpty;
};
MarqueeResult Marquee(Obj character, const FixRect& rect, bool extend, int32_t direction, bool apply) {
  MarqueeResult out;
  Obj hints = CharGetHints(character);
  if (!hints) return out;
  const bool vertical = direction != kHintDirHorizontal;
  const Fixed s = HintMarkerStep();
  const Fixed base = HintMarkerBase(character, direction);
  // Across: the coordinate the markers are stacked along; along: their span.
  Fixed acrossLo = vertical ? rect.bottom : rect.left, acrossHi = vertical ? rect.top : rect.right;
  const Fixed alongLo = vertical ? rect.left : rect.bottom, alongHi = vertical ? rect.right : rect.top;
  // The first marker sits two steps above base, so a rectangle ending below one step cannot reach
  // it, even after the widening by s / 8 below. This return leaves the flags untouched also when
  // extend is false, so old selections are not cleared on this path.
  if (acrossHi < base + s) return out;
  // A click gives a rectangle with almost no extent, which would rarely contain the exact marker
  // coordinate. It is widened by an eighth of a step on both sides: with a step of 8 that is one
  // unit each way, too little to reach a neighbouring row.
  if (acrossHi - acrossLo < TwoUnits()) {
    acrossLo -= s / 8;
    acrossHi += s / 8;
  }
  const Fixed middle = alongLo + (alongHi - alongLo) / 2;
  for (const HintMarker& m : HintMarkers(character, direction)) {
    // Across the stack the marker's centre line must lie inside the rectangle; along the marker an
    // overlap of the two spans is enough.
    const bool hit = m.at >= acrossLo && m.at <= acrossHi && m.hi >= alongLo && m.lo <= alongHi;
    Obj list = CharHintList(hints, m.type);
    uint16_t flags = FlagsOf(list, m.index);
    const uint16_t before = flags;
    // Works on the local copy of the flags. The record changes only through SetFlagsOf below, so a
    // measuring pass can compare before with flags and leave the selection as it was.
    const bool redraw = HintApplySelection(hit, extend, &flags);
    if (apply) {
      SetFlagsOf(list, m.index, flags);
    } else if ((before ^ flags) & kHintSelected) {
      FixRect r;
      HintMarkerRect(m, direction, &r);
      FixRectUnion(out.changed, r, &out.changed);
    }
    (void)redraw;
    if (!hit) continue;
    ++out.hits;
    // The handle is the stem's second edge, and it counts as picked when the middle of the
    // rectangle is within one marker step of it. Serifs never yield a handle.
    if (IsStemType(m.type) && Abs(middle - m.second) <= s) out.handle = m.index;
  }
  return out;
}

// Hands fn to the path's triple walk without filtering, so a callback that cares about the
// selection has to test kPointSelected itself. A character with no path, or with a path object of
// another class, gives false and fn is not called.
bool VisitSelectedAnchors(Obj character, bool (*fn)(TripleVisit*, void*), void* data) {
  Obj path = TagDictGet(character, tag::path);
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath)) return false;
  return Send<sel::PathTripleForAll_t>(path, fn, data);
}

// Sorted copies of four values.
void Sort4(Fixed v[4]) { std::sort(v, v + 4); }

// ---- command records ----
void RemoveStatsProc(Obj character) {
  // Characters with a negative number are left out of the font statistics. AddStatsProc has the
  // same test, so what is removed and what is added stay balanced.
  if (TagDictGetLong(character, tag::charNum) < 0) return;
  FontStatsRemoveHints(FontOfChar(character), CharGetHints(character));
}
void AddStatsProc(Obj character) {
  if (TagDictGetLong(character, tag::charNum) < 0) return;
  // Reads the hints at the time it runs, not when the command was built. That is why the same pair
  // of procedures can take the old hints out before the exchange and count the new ones after it.
  FontStatsAddHints(FontOfChar(character), CharGetHints(character));
}

}  // namespace

// ---- the views' services ----
HintViewHooks SetHintViewHooks(const HintViewHooks& hooks) {
  // Hands back the previous hooks, so that a caller can put them back later.
  HintViewHooks old = gHintViewHooks;
  gHintViewHooks = hooks;
  return old;
}

int32_t HintMenuValue(int32_t item) { return gHintViewHooks.menuValue ? gHintViewHooks.menuValue(item) : 0; }

bool HintLayerVisible() {
  // With no layer hook the hint layer counts as visible.
  const int32_t info = gHintViewHooks.layerInfo ? gHintViewHooks.layerInfo(kHintLayer) : kLayerVisible;
  return (info & kLayerVisible) != 0;
}

FixPoint HintDeviceToUser(Fixed dx, Fixed dy) {
  // Preset to the unconverted distance, which is the answer when no hook is installed.
  FixPoint p{dx, dy};
  if (gHintViewHooks.deviceToUserDelta) gHintViewHooks.deviceToUserDelta(dx, dy, &p);
  return p;
}

// Spacing between marker rows: eight device units converted to user units, so rows keep their
// distance on screen at any zoom. The absolute value is taken because the conversion may flip the
// y axis. At extreme zoom the result can be zero, which HintListDragReorder checks for.
Fixed HintMarkerStep() {
  FixPoint p{0, FixedFromInt(8)};
  if (gHintViewHooks.deviceToUserDelta) gHintViewHooks.deviceToUserDelta(0, FixedFromInt(8), &p);
  return Abs(p.y);
}

// ---- marker geometry ----
Fixed HintMarkerBase(Obj character, int32_t direction) {
  FixRect box;
  CharGetBBox(character, &box);
  if (direction == kHintDirHorizontal) {
    // Markers of horizontal hints stack to the right of the glyph, beyond both its outline and its
    // advance width. With an outline ending at 480 and a width of 500 the base is 500.
    const Fixed width = TagDictKnown(character, tag::width) ? TagDictGetMReal(character, tag::width) : box.right;
    return std::max(box.right, width);
  }
  Obj font = FontOfChar(character);
  // Markers of vertical hints stack above the glyph, clear of both its top and the font's ascent.
  // Without a font or an ascent entry the top of the box is used alone.
  const Fixed ascent = font && TagDictKnown(font, tag::ascent) ? TagDictGetMReal(font, tag::ascent) : box.top;
  return std::max(box.top, ascent);
}

std::vector<HintMarker> HintMarkers(Obj character, int32_t direction) {
  std::vector<HintMarker> out;
  Obj hints = CharGetHints(character);
  if (!hints) return out;
  const Fixed s = HintMarkerStep();
  const Fixed base = HintMarkerBase(character, direction);
  int32_t k = 0;
  for (int32_t n = 0; n < 2; ++n) {
    const int32_t type = ListsOf(direction)[n];
    Obj list = CharHintList(hints, type);
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      // A stem without a marker takes no row, yet i still advances. The row number k and the
      // record index can therefore differ, and callers must address the record through m.index.
      if (!HasMarker(type, FlagsOf(list, i))) continue;
      ++k;
      HintMarker m;
      m.type = type;
      m.index = i;
      MarkerSpan(list, type, i, &m);
      // k already counts this marker, so the first one lies two steps from the base. With base 700
      // and step 8 the markers are at 716, 724, 732 and so on, the serifs continuing after the
      // stems.
      m.at = base + (k + 1) * s;
      out.push_back(m);
    }
  }
  return out;
}

void HintMarkerRect(const HintMarker& m, int32_t direction, FixRect* out) {
  const bool vertical = direction != kHintDirHorizontal;
  auto* hook = IsStemType(m.type) ? gHintViewHooks.stemMarkerRect : gHintViewHooks.serifMarkerRect;
  if (hook) {
    hook(m.lo, m.hi, m.at, vertical, out);
    return;
  }
  // Without a hook the marker is a bar one step thick, centred on m.at. With step 8 the marker at
  // 716 covers 712 to 720 and the next begins at 720, so neighbours touch but do not overlap.
  const Fixed half = HintMarkerStep() / 2;
  if (vertical) {
    *out = {m.lo, m.at - half, m.hi, m.at + half};
  } else {
    *out = {m.at - half, m.lo, m.at + half, m.hi};
  }
}

// ---- picking and selection ----
int32_t HintPickKind() { return static_cast<int32_t>(ObjectHandle(TagNameOf(tag::hints))); }

// With extend a hit toggles the selected bit and a miss leaves it alone; without extend the bit
// simply follows hit. The answer differs too: without extend it says whether the flags changed,
// but an extending miss answers whether the hint is selected, changed or not.
bool HintApplySelection(bool hit, bool extend, uint16_t* flags) {
  if (extend) {
    if (hit) {
      *flags ^= kHintSelected;
      return true;
    }
    return (*flags & kHintSelected) != 0;
  }
  const uint16_t before = *flags;
  if (hit) {
    *flags |= kHintSelected;
  } else {
    *flags &= static_cast<uint16_t>(~kHintSelected);
  }
  return before != *flags;
}

bool HintMarqueeSelect(Obj character, const FixRect& rect, bool extend, int32_t direction, HintPickResult* pick) {
  const MarqueeResult r = Marquee(character, rect, extend, direction, true);
  // One hit near its second edge gives a handle pick, and several hits give a pick of the hints in
  // general. A single hit away from the handle, or no hit, leaves *pick as the caller set it, so
  // the caller has to initialise it.
  if (r.hits == 1 && r.handle >= 0) {
    *pick = {HintPickKind(), static_cast<uint16_t>(r.handle),
             static_cast<uint8_t>(direction == kHintDirHorizontal ? 1 : 0), kHintPickHandle};
  } else if (r.hits > 1) {
    *pick = {HintPickKind(), 0, 0, 0};
  }
  return r.hits > 0;
}

bool HintPick(Obj character, const FixRect& rect, int32_t options, HintPickResult* pick) {
  const bool extend = (options & kHintPickExtend) != 0;
  // The clearing cannot be left to the marquee: it returns early when the rectangle does not reach
  // the markers, and it never visits stems without one. Old selections would survive in both
  // cases.
  if (!extend) CharHintSelectAll(character, false);
  *pick = {};
  const bool vertical = HintMarqueeSelect(character, rect, extend, kHintDirVertical, pick);
  // Shares pick with the vertical pass before it, so when both directions produce a result the
  // horizontal one stands.
  const bool horizontal = HintMarqueeSelect(character, rect, extend, kHintDirHorizontal, pick);
  const bool hit = vertical || horizontal;
  if (hit && (options & kHintPickPoints)) {
    if (!extend) VisitSelectedAnchors(character, &TripleSetSelected, nullptr);
    // When markers of both directions were hit, points are selected from the vertical hints alone.
    if (vertical) {
      HintSelectPointsOnHints(character, kHintVStem);
      HintSelectPointsOnHints(character, kHintVSerif);
    } else {
      HintSelectPointsOnHints(character, kHintHStem);
      HintSelectPointsOnHints(character, kHintHSerif);
    }
  }
  return hit;
}

void HintMarqueeInvalidate(Obj character, const FixRect& rect, bool extend, int32_t direction, FixRect* bounds) {
  *bounds = Marquee(character, rect, extend, direction, false).changed;
}

void CharHintInvalidate(Obj character, const FixRect& rect, bool extend, FixRect* bounds) {
  *bounds = kFixRectEmpty;
  // bounds is already empty here, so a caller gets a valid rectangle also when there are no hints
  // or the layer is hidden.
  if (!CharGetHints(character) || !HintLayerVisible()) return;
  FixRect v, h;
  HintMarqueeInvalidate(character, rect, extend, kHintDirVertical, &v);
  HintMarqueeInvalidate(character, rect, extend, kHintDirHorizontal, &h);
  FixRectUnion(v, h, bounds);
}

// Counts markers of the wanted types: the selected ones, or each one when kCountEvery is set,
// which also overrides a hidden layer. Since it walks HintMarkers, a stem without a marker is not
// counted. bounds may be null; otherwise it is extended and never reset, so the caller supplies
// the starting rectangle.
int32_t CharHintHitTest(Obj character, FixRect* bounds, int32_t types) {
  if (!CharGetHints(character)) return 0;
  if (!HintLayerVisible() && !(types & kCountEvery)) return 0;
  int32_t n = 0;
  for (int32_t direction : {kHintDirVertical, kHintDirHorizontal}) {
    const bool vertical = direction == kHintDirVertical;
    Obj hints = CharGetHints(character);
    for (const HintMarker& m : HintMarkers(character, direction)) {
      // Indexed by m.type, so the order of the entries must follow the numeric values of the hint
      // types.
      static constexpr int32_t kKind[4] = {kHintKindVStem, kHintKindHStem, kHintKindVSerif, kHintKindHSerif};
      if (!(types & kKind[m.type])) continue;
      if (!(types & kCountEvery) && !(FlagsOf(CharHintList(hints, m.type), m.index) & kHintSelected)) continue;
      ++n;
      if (bounds) {
        if (vertical) {
          // Adds the two ends of the marker's centre line; the thickness drawn around it is not
          // included.
          FixRectExtendPoint(bounds, m.lo, m.at);
          FixRectExtendPoint(bounds, m.hi, m.at);
        } else {
          FixRectExtendPoint(bounds, m.at, m.lo);
          FixRectExtendPoint(bounds, m.at, m.hi);
        }
      }
    }
  }
  return n;
}

// Collects the edges of the selected hints first, then walks the path once and selects anchors
// within two user units of an edge. A vertical stem at 100 and 180 takes anchors whose x is in 98
// to 102 or 178 to 182. Points already selected stay so.
void HintSelectPointsOnHints(Obj character, int32_t type) {
  Obj list = CharHintList(CharGetHints(character), type);
  if (!list) return;
  struct Edges {
    std::vector<Fixed> edges;
    bool vertical;
    Fixed tolerance;
  } st{{}, type == kHintVStem || type == kHintVSerif, TwoUnits()};
  for (int32_t i = 0; i < HintListCount(list); ++i) {
    if (!(FlagsOf(list, i) & kHintSelected)) continue;
    if (IsStemType(type)) {
      const StemRecord r = StemAt(list, i);
      st.edges.insert(st.edges.end(), {r.e1, r.e2});
    } else {
      const SerifRecord r = SerifAt(list, i);
      st.edges.insert(st.edges.end(), {r.inner1, r.inner2, r.outer1, r.outer2});
    }
  }
  if (st.edges.empty()) return;
  VisitSelectedAnchors(
      character,
      [](TripleVisit* v, void* data) {
        auto* s = static_cast<Edges*>(data);
        const Fixed c = s->vertical ? v->triple.anchor.x : v->triple.anchor.y;
        for (Fixed e : s->edges) {
          // The subtraction is done in 64 bits, because two far apart Fixed values could overflow
          // 32.
          if (std::llabs(static_cast<int64_t>(c) - e) <= s->tolerance) {
            // changed is raised only when the flag really flips, so an anchor that was already
            // selected is not reported as modified.
            if (!(v->triple.anchor.flags & kPointSelected)) {
              v->triple.anchor.flags |= kPointSelected;
              v->changed = 1;
            }
            break;
          }
        }
        return false;
      },
      &st);
}

void CharHintSelectAll(Obj character, bool on) {
  Obj hints = CharGetHints(character);
  for (int32_t t = 0; t < kHintTypeCount; ++t) {
    Obj list = CharHintList(hints, t);
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      HintSetFlags(list, i, on ? kHintSelected : 0, on ? 0 : kHintSelected);
    }
  }
}

// ---- selection summary ----
int32_t CharSelectedAnchors(Obj character, FixPoint points[4]) {
  struct Count {
    FixPoint* points;
    int32_t n;
  } st{points, 0};
  VisitSelectedAnchors(
      character,
      [](TripleVisit* v, void* data) {
        auto* s = static_cast<Count*>(data);
        if (v->triple.anchor.flags & kPointSelected) {
          // Only four points are stored, but the count goes on. A caller can thus tell exactly
          // four selected anchors from five or more, and must not index points by the returned
          // count without checking it.
          if (s->n < 4 && s->points) s->points[s->n] = {v->triple.anchor.x, v->triple.anchor.y};
          ++s->n;
        }
        return false;
      },
      &st);
  return st.n;
}

int32_t CharGetSelectionBounds(Obj character, SelectionSummary* summary, int32_t flags) {
  SelectionSummary local;
  SelectionSummary& s = summary ? *summary : local;
  // The caller's summary is reset first, so categories not asked for in flags read as zero and
  // empty.
  s = SelectionSummary{};
  if (flags & kSelectPoints) {
    struct Box {
      FixRect* box;
      int32_t n;
    } st{&s.points, 0};
    VisitSelectedAnchors(
        character,
        [](TripleVisit* v, void* data) {
          auto* b = static_cast<Box*>(data);
          if (v->triple.anchor.flags & kPointSelected) {
            FixRectExtendPoint(b->box, v->triple.anchor.x, v->triple.anchor.y);
            ++b->n;
          }
          return false;
        },
        &st);
    // Capped before narrowing: 65536 selected points would otherwise wrap to a count of zero.
    s.pointCount = static_cast<uint16_t>(std::min(st.n, 0xFFFF));
  }
  if (flags & kSelectComponents) {
    SelectionCount count;
    count.bounds = &s.components;
    CharEachComponent(character, &SelectedComponentCounter, &count);
    s.componentCount = static_cast<uint16_t>(std::min(count.count, 0xFFFF));
    if (count.count > 0) s.component = static_cast<uint16_t>(count.lastIndex);
  }
  if (flags & kSelectBitmaps) {
    Obj bits = TagDictGet(character, tag::bits);
    if (bits && ObjectIsKindOf(bits, kClass_MList)) {
      int32_t last = 0;
      s.bitmapCount = static_cast<uint16_t>(std::min(BitsCountSelected(bits, &s.bitmaps, &last), 0xFFFF));
      s.lastBitmap = static_cast<uint16_t>(last);
    }
  }
  if (flags & kSelectZones) {
    s.zoneCount = static_cast<uint16_t>(std::min(ZonesCountSelected(character, &s.zones, flags), 0xFFFF));
  }
  if ((flags & kHintKinds) && CharGetHints(character)) {
    // Counts come from the markers, so with a hidden layer and no kCountEvery the hint count is
    // zero. The enable bits in CharSelectionFlags inherit this.
    s.hintCount = static_cast<uint16_t>(CharHintHitTest(character, &s.hints, flags & (kHintKinds | kCountEvery)));
  }
  for (const FixRect* r : {&s.points, &s.components, &s.bitmaps, &s.zones, &s.hints}) {
    FixRectUnion(s.overall, *r, &s.overall);
  }
  return s.pointCount + s.componentCount + s.bitmapCount + s.zoneCount + s.hintCount;
}

// ---- reordering by drag ----
bool HintListDragReorder(Obj list, Fixed delta, Fixed first, Fixed last, Fixed step) {
  const int32_t n = HintListCount(list);
  // With no step (extreme zoom) no position can be told from the next.
  if (step == 0 || n == 0) return false;
  const Fixed lo = std::min(first, last), hi = std::max(first, last);
  const int32_t size = ClassElementSize(list->classIndex);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  bool moved = false;
  bool again = true;
  // A move shifts the indexes of other records, so the scan starts again after each one.
  // kHintDragMark keeps a handled record from being taken twice, which also ends the loop: each
  // restart follows one newly marked record.
  while (again) {
    again = false;
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t f = FlagsOf(list, i);
      if (!(f & kHintSelected) || (f & kHintDragMark)) continue;
      const int64_t p = static_cast<int64_t>(first) + static_cast<int64_t>(i) * step;
      // Limits the target to the list's own rows, in 64 bits so that a large delta cannot
      // overflow.
      const int64_t target = std::clamp<int64_t>(p + delta, lo, hi);
      const double rows = static_cast<double>(target - p) / step;
      // Rounds to the nearest row, halves away from zero. With first 716, last 740, step 8 and
      // delta 13, record 0 aims at 729, which is 1.625 rows, and so moves to index 2.
      const int64_t shift = static_cast<int64_t>(rows < 0 ? rows - 0.5 : rows + 0.5);
      // Marked before the record is copied out below, so the mark travels with it to its new
      // place.
      HintSetFlags(list, i, kHintDragMark, 0);
      if (shift == 0) continue;
      const int32_t to = static_cast<int32_t>(std::clamp<int64_t>(i + shift, 0, n - 1));
      if (to == i) continue;
      ArrayGetAt(list, i, record.data());
      ArrayRemoveRange(list, i, 1);
      // The index applies to the list after the removal, so the record ends up exactly at to, also
      // when that is the last place.
      ArrayInsertAt(list, to, record.data());
      moved = true;
      again = true;
      break;
    }
  }
  // The mark serves this function alone and must not remain in the records.
  for (int32_t i = 0; i < n; ++i) HintSetFlags(list, i, 0, kHintDragMark);
  return moved;
}

bool HintDrag(Obj character, Fixed dx, Fixed dy) {
  Obj hints = CharGetHints(character);
  if (!hints) return false;
  // The larger movement picks the direction; a tie goes to the vertical hints and dy. Horizontal
  // hints are dragged along x because their markers are stacked that way.
  const bool horizontal = Abs(dx) > Abs(dy);
  const int32_t direction = horizontal ? kHintDirHorizontal : kHintDirVertical;
  const Fixed delta = horizontal ? dx : dy;
  const Fixed s = HintMarkerStep();
  const Fixed base = HintMarkerBase(character, direction);
  bool moved = false;
  int32_t k = 0;  // markers before the list
  for (int32_t n = 0; n < 2; ++n) {
    Obj list = CharHintList(hints, ListsOf(direction)[n]);
    const int32_t count = HintListCount(list);
    if (count == 0) continue;
    // With base 700, step 8 and three stems, the stems run from 716 to 732 and the serifs begin at
    // 740. Each list gets its own limits, so a record cannot be dragged from the stems into the
    // serifs.
    const Fixed first = base + (k + 2) * s;
    const Fixed last = base + (k + count + 1) * s;
    if (HintListDragReorder(list, delta, first, last, s)) moved = true;
    k += count;
  }
  // A drag that changes no order leaves the hints' state alone, so they are not marked as edited.
  if (moved) {
    CharHintMarkConflicts(hints);
    Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
  }
  return moved;
}

// ---- enable bits ----
int32_t CharSelectionFlags(Obj character) {
  int32_t bits = kEnableAlways;
  FixPoint p[4];
  const int32_t n = CharSelectedAnchors(character, p);
  Obj font = FontOfChar(character);
  const Fixed em = font && TagDictKnown(font, tag::em) ? TagDictGetMReal(font, tag::em) : FixedFromInt(kDefaultEm);
  // Accepted distances run from half a percent to 150 percent of the em: 5 to 1500 units for an em
  // of 1000.
  const Fixed lo = FixedMulDiv(em, kFixedOne / 2, FixedFromInt(100));
  const Fixed hi = FixedMulDiv(em, FixedFromInt(150), FixedFromInt(100));
  auto inRange = [&](int64_t d) { return d >= lo && d <= hi; };
  if (n == 2) {
    // The two axes are tested separately, so both bits can be set. With an em of 1000, anchors at
    // (100, 0) and (180, 2) pass in x with 80 but fail in y with 2.
    if (inRange(std::llabs(static_cast<int64_t>(p[0].x) - p[1].x))) bits |= kEnableStemH;
    if (inRange(std::llabs(static_cast<int64_t>(p[0].y) - p[1].y))) bits |= kEnableStemV;
  } else if (n == 4) {
    for (int axis = 0; axis < 2; ++axis) {
      Fixed v[4];
      for (int k = 0; k < 4; ++k) v[k] = axis == 0 ? p[k].x : p[k].y;
      Sort4(v);
      // After sorting, comparing neighbours is enough to prove that the four coordinates are all
      // different. The spread from lowest to highest must also be in range.
      if (inRange(static_cast<int64_t>(v[3]) - v[0]) && v[0] != v[1] && v[1] != v[2] && v[2] != v[3]) {
        bits |= axis == 0 ? kEnableSerifX : kEnableSerifY;
      }
    }
  }
  Obj hints = CharGetHints(character);
  if (hints) {
    const int32_t nv = CharGetSelectionBounds(character, nullptr, kHintKindVStem);
    const int32_t nh = CharGetSelectionBounds(character, nullptr, kHintKindHStem);
    // Merging needs exactly two selected stems of one direction and none of the other.
    if ((nv == 2 && nh == 0) || (nh == 2 && nv == 0)) {
      Obj list = CharHintList(hints, nv == 2 ? kHintVStem : kHintHStem);
      Fixed r[2][2];
      int32_t found = 0;
      for (int32_t i = 0; i < HintListCount(list) && found < 2; ++i) {
        if (!(FlagsOf(list, i) & kHintSelected)) continue;
        const StemRecord s = StemAt(list, i);
        r[found][0] = std::min(s.e1, s.e2);
        r[found][1] = std::max(s.e1, s.e2);
        ++found;
      }
      if (found == 2) {
        const Fixed a0 = r[0][0], a1 = r[0][1], b0 = r[1][0], b1 = r[1][1];
        // The comparisons are strict. 120 to 160 lies inside 100 to 180, and 100 to 150 crosses
        // 120 to 200, but stems that share an edge or merely touch, such as 100 to 150 and 150 to
        // 200, do not qualify. The merged serif thus gets four different edges.
        const bool inside = (b0 < a0 && a1 < b1) || (a0 < b0 && b1 < a1);
        const bool cross = (b0 < a0 && a0 < b1 && b1 < a1) || (a0 < b0 && b0 < a1 && a1 < b1);
        if (inside || cross) bits |= kEnableMerge;
      }
    }
    if (CharGetSelectionBounds(character, nullptr, kHintKindVSerif | kHintKindHSerif) > 0) bits |= kEnableSerifSelected;
    if (CharGetSelectionBounds(character, nullptr, kHintKindVStem | kHintKindHStem) > 0) bits |= kEnableStemSelected;
    bits |= kEnableHasHints;
    if (CharHintState(hints) & kHintStateEdited) bits |= kEnableEdited;
  }
  return bits;
}

// ---- operations on a working copy ----
void HintAddStemFromSelection(Obj character, Obj hints, int32_t word, int32_t command) {
  SelectionSummary s;
  // The bounds of the two points become the stem's edges, so it does not matter in which order the
  // points come along the path.
  if (CharGetSelectionBounds(character, &s, kSelectPoints) != 2) return;
  FixRect box;
  CharGetBBox(character, &box);
  StemRecord r;
  int32_t type;
  Fixed reference;
  bool farFirst;
  if (command == kCmdAddVStem) {
    type = kHintVStem;
    r = {kHintVertical, s.points.left, s.points.right};
    reference = (word & 0x60000) ? box.left + (box.right - box.left) / 2 : box.right;
    farFirst = !(word & 0xC0000);
  } else {
    type = kHintHStem;
    r = {kHintHorizontal, s.points.bottom, s.points.top};
    reference = (word & 0x6000) ? box.bottom + (box.top - box.bottom) / 2 : box.bottom;
    farFirst = !(word & 0xC000);
  }
  // The edges go in ascending; the stored order is settled here from the reference position and
  // the bits of word read above.
  HintOrientEdges(&r.e1, &r.e2, reference, farFirst);
  AddStem(Send<sel::GetHintOfType_t>(hints, type, 0), character, word, r);
}

void HintAddSerifFromSelection(Obj character, Obj hints, int32_t word, int32_t command) {
  const bool vertical = command == kCmdAddVSerif;
  // The enable bit proves that exactly four anchors are selected and differ on this axis, so p
  // below is completely filled and the sorted values are distinct.
  if (!(CharSelectionFlags(character) & (vertical ? kEnableSerifX : kEnableSerifY))) return;
  FixPoint p[4];
  CharSelectedAnchors(character, p);
  Fixed v[4];
  for (int k = 0; k < 4; ++k) v[k] = vertical ? p[k].x : p[k].y;
  Sort4(v);
  // The middle pair of the sorted values becomes the inner edges and the outermost pair the outer
  // ones: 100, 120, 160, 180 gives inner 120 and 160, outer 100 and 180.
  const SerifRecord r{vertical ? kHintVertical : kHintHorizontal, v[1], v[2], v[0], v[3]};
  AddSerif(Send<sel::GetHintOfType_t>(hints, vertical ? kHintVSerif : kHintHSerif, 0), character, word, r);
}

void HintMergeStemsToSerif(Obj hints, Obj character, int32_t word) {
  if (!(CharSelectionFlags(character) & kEnableMerge)) return;
  int32_t type = kHintVStem;
  // The merge bit guarantees that one direction alone has the selection, so no selected vertical
  // stem means the pair is horizontal.
  if (HintListCountSelected(CharHintList(hints, kHintVStem)) == 0) type = kHintHStem;
  Obj list = CharHintList(hints, type);
  Fixed v[4];
  int32_t found = 0;
  for (int32_t i = 0; i < HintListCount(list) && found < 2; ++i) {
    if (!(FlagsOf(list, i) & kHintSelected)) continue;
    const StemRecord s = StemAt(list, i);
    v[2 * found] = s.e1;
    v[2 * found + 1] = s.e2;
    ++found;
  }
  if (found < 2) return;
  Sort4(v);
  const bool vertical = type == kHintVStem;
  const SerifRecord r{vertical ? kHintVertical : kHintHorizontal, v[1], v[2], v[0], v[3]};
  AddSerif(Send<sel::GetHintOfType_t>(hints, vertical ? kHintVSerif : kHintHSerif, 0), character, word, r);
  // Runs backwards, so a deletion does not shift records still to be visited.
  for (int32_t i = HintListCount(list) - 1; i >= 0; --i) {
    if (!(FlagsOf(list, i) & kHintSelected)) continue;
    const StemRecord s = StemAt(list, i);
    // Keeps a stem that equals the serif's inner pair. Merging 100 to 180 with 120 to 160 keeps
    // the latter and deletes the former; for the crossing pair 100 to 150 and 120 to 200 the inner
    // pair is 120 to 150, so both are deleted.
    if (std::min(s.e1, s.e2) == r.inner1 && std::max(s.e1, s.e2) == r.inner2) continue;
    HintDelete(list, i);
  }
}

void HintSplitSerifs(Obj hints, Obj character, int32_t word) {
  for (int32_t serifType : {kHintVSerif, kHintHSerif}) {
    Obj serifs = CharHintList(hints, serifType);
    if (HintListCountSelected(serifs) == 0) continue;
    const bool vertical = serifType == kHintVSerif;
    const uint16_t flags = vertical ? kHintVertical : kHintHorizontal;
    Obj stems = Send<sel::GetHintOfType_t>(hints, vertical ? kHintVStem : kHintHStem, 0);
    // Stems are added in a first pass and the serifs deleted in a second, so the indexes stay
    // valid while records are read.
    for (int32_t i = 0; i < HintListCount(serifs); ++i) {
      if (!(FlagsOf(serifs, i) & kHintSelected)) continue;
      const SerifRecord r = SerifAt(serifs, i);
      // Each serif yields three stems. Inner 120 and 160 with outer 100 and 180 gives 120 to 180
      // and 160 to 100 beside the inner stem 120 to 160; the last one is stored with its higher
      // edge first.
      AddStem(stems, character, word, {flags, r.inner1, r.inner2});
      AddStem(stems, character, word, {flags, r.inner1, r.outer2});
      AddStem(stems, character, word, {flags, r.inner2, r.outer1});
    }
    for (int32_t i = HintListCount(serifs) - 1; i >= 0; --i) {
      if (FlagsOf(serifs, i) & kHintSelected) HintDelete(serifs, i);
    }
  }
}

void HintFlipSelectedStems(Obj hints) {
  for (int32_t t : {kHintVStem, kHintHStem}) {
    Obj list = CharHintList(hints, t);
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      StemRecord r = StemAt(list, i);
      if (!(r.flags & kHintSelected)) continue;
      std::swap(r.e1, r.e2);
      // Puts the whole record back, so the flags, selection included, survive the swap.
      StemPut(list, i, r);
    }
  }
}

// Changes the character's own hints in place and sets the edited state itself.
// HintFlipSelectedStems does neither: it gets a working copy, and HintCommand sets the state.
void HintFlipOne(Obj character, int32_t type, int32_t index) {
  Obj hints = CharGetHints(character);
  if (!IsStemType(type)) return;
  Obj list = CharHintList(hints, type);
  if (index < 0 || index >= HintListCount(list)) return;
  StemRecord r = StemAt(list, index);
  std::swap(r.e1, r.e2);
  StemPut(list, index, r);
  Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
}

Obj CharHintWithoutSelected(Obj hints) {
  // The deletions happen in a clone, so the hints passed in keep their selected records.
  Obj copy = Send<sel::Clone_t>(hints);
  for (int32_t t = 0; t < kHintTypeCount; ++t) {
    Obj list = CharHintList(copy, t);
    for (int32_t i = HintListCount(list) - 1; i >= 0; --i) {
      if (FlagsOf(list, i) & kHintSelected) HintDelete(list, i);
    }
  }
  // Has to come after the deletions, since the marks must fit the records that remain.
  CharHintMarkConflicts(copy);
  return copy;
}

Obj CharUserHints(Obj character) {
  Obj hints = CharGetHints(character);
  // Hints whose state lacks the edited bit, such as those just made from the outline, count as
  // absent here.
  return hints && (CharHintState(hints) & kHintStateEdited) ? hints : nullptr;
}

void CharHintsTransform(Obj hints, const Matrix& m) {
  for (int32_t t : {kHintVStem, kHintVSerif, kHintHStem, kHintHSerif}) {
    Send<sel::Transform_t>(Send<sel::GetHintOfType_t>(hints, t, 0), &m);
  }
}

// ---- commands ----
namespace {
void AlertOutlineTooLarge(Obj character, const AutohintRefusal& refusal) {
  // The glyph by its name in the font's encoding, or by its number.
  const int32_t code = TagDictGetLong(character, tag::charNum);
  Obj font = TagDictGet(character, tag::font);
  Obj name = font ? EncodingObjGetName(TagDictGet(font, tag::Encoding), code) : nullptr;
  const std::string glyph = name ? std::string(MStrView(name)) : std::to_string(code);
  const std::string explanation =
      "Its hints were left as they were. Remove nodes from its outline, or add its hints by hand.";
  Alerts().AlertShow(kAlertCaution, {}, "\"%@\" was not autohinted: its outline has %@ nodes, more than the %@ "
                     "automatic hinting takes.", &explanation,
                     {glyph, std::to_string(refusal.nodes), std::to_string(refusal.limit)});
}
}  // namespace

Obj HintCommand(Obj window, Obj character, Obj manager, uint16_t number, int32_t value) {
  (void)window;
  Obj current = CharGetHints(character);
  // The operations work on a clone, so the character's present hints stay unchanged until the
  // command is performed. A character without hints starts from an empty object.
  Obj copy = ObjectRetain(current ? Send<sel::Clone_t>(current) : NewCharHintObject());
  HeldRef holdCopy(copy);
  ObjectRelease(copy);  // holdCopy keeps the one reference
  int32_t word = CharHintWord(copy);
  // A zero word means the hints carry no defaults yet. They are taken from the character and
  // stored in the copy, so the new hints keep the word they were built with.
  if (word == 0) {
    word = CharGetHintDefaults(character);
    Send<sel::SetCharHintDefaults_t>(copy, word);
  }
  const uint16_t oldState = CharHintState(copy);
  const uint16_t newState = number == kCmdAutohint && value == 1 ? kHintStateFromOutline : kHintStateEdited;
  // Hints already in the wanted state need no command. With a value other than 1, autohinting
  // recomputes nothing: the copy keeps its records and is merely marked as edited.
  if (number == kCmdAutohint && newState == oldState) return nullptr;
  Send<sel::SetCharHintFlags_t>(copy, newState);
  Obj fresh = copy;
  int32_t flags = 0;
  switch (number) {
    case kCmdAddVStem:
    case kCmdAddHStem:
      HintAddStemFromSelection(character, copy, word, number);
      break;
    case kCmdAddVSerif:
    case kCmdAddHSerif:
      HintAddSerifFromSelection(character, copy, word, number);
      break;
    case kCmdBuildSerif:
      HintMergeStemsToSerif(copy, character, word);
      break;
    case kCmdSplitSerif:
      HintSplitSerifs(copy, character, word);
      break;
    case kCmdFlipStems:
      HintFlipSelectedStems(copy);
      break;
    case kCmdAutohint:
      if (value == 1) {
        flags = TagDictGetLong(character, tag::flags);
        AutohintRefusal refusal;
        fresh = CharHintsFromOutline(kClass_CharHint, character, word, &refusal);
        if (refusal.nodes > 0) {
          // Too large for the autohinter: the hints stay as they were, and
          // the user is told which glyph and why.
          ObjectFree(fresh);
          AlertOutlineTooLarge(character, refusal);
          return nullptr;
        }
      }
      break;
    default:
      return nullptr;
  }
  // fresh is either the edited copy or the newly computed hints. This reference keeps it alive
  // while the command is being built; when it is the copy, two holders each have their own
  // reference.
  HeldRef holdFresh(fresh);
  // The parts in the order they are done (and undone): statistics out,
  // the hints exchanged, statistics in, the flags, the change notice.
  Obj multi = NewCommand(kClass_MultiDoCommand, manager, number);
  // Non-null only between the creation of a part and its handover to multi, so the handler below
  // can tell whether a part is still loose.
  Obj part = nullptr;
  try {
    FailFrame frame;
    auto add = [&](auto&& fill) {
      part = NewCommand(kClass_TDictCmd, manager, number);
      fill(part);
      Send<sel::AddCommand_t>(multi, part);
      part = nullptr;
    };
    add([&](Obj p) { Send<sel::TDCDoProc_t>(p, character, &RemoveStatsProc); });
    add([&](Obj p) { Send<sel::TDCPutObj_t>(p, character, tag::hints, kTagTypeObj, fresh); });
    add([&](Obj p) { Send<sel::TDCDoProc_t>(p, character, &AddStatsProc); });
    // Only hints computed from the outline are flagged as current. The character's other flags,
    // read before the computation, are kept.
    if (number == kCmdAutohint && value == 1) {
      add([&](Obj p) { Send<sel::TDCPutLong_t>(p, character, tag::flags, kTagTypeLong, flags | kCharHintsCurrent); });
    }
    add([&](Obj p) { Send<sel::TDCDictChanged_t>(p, character, kTagCount); });
  } catch (const Failure&) {
    // A part with a count above zero was already taken by multi and goes with it; freeing it here
    // as well would free it twice.
    if (part && part->count == 0) ObjectFree(part);
    ObjectFree(multi);
    throw;
  }
  return multi;
}

void HintCommandRun(Obj window, Obj character, Obj manager, uint16_t number, int32_t value) {
  Obj cmd = HintCommand(window, character, manager, number, value);
  // No command means there was nothing to do, or the outline was refused and the user has been
  // told, so the history gets no entry.
  if (!cmd) return;
  HeldRef hold(cmd);  // the history keeps its own reference; a failed perform frees it
  Send<sel::DMPerformCommand_t>(manager, cmd);
}

}  // namespace kip
