// Character operations: layer codes, picking, positions, snapping, zone
// handles, edits on deep copies, the pen click and feedback.  Operations
// not yet built fail with kFailNotAvailable.
#include "kip/model/char_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kip/model/bitmap_objects.h"
#include "kip/model/char_edit.h"
#include "kip/model/clusters.h"
#include "kip/model/feedback.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/path_structure.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/command.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {
constexpr int kVertLinesPreference = 25;
CharFeedbackHooks gFeedback;
GuidelineHooks gGuides;
}  // namespace

// A layer code is the handle of the tag's name, looked up at run time. It is therefore no
// compile-time constant, which is why the functions below compare codes in if chains and not in a
// switch.
int32_t LayerCode(uint16_t t) { return static_cast<int32_t>(ObjectHandle(TagNameOf(t))); }
// Distinct from 0, 1, -1 and every handle (handles are positive and small).
int32_t LayerOutlineAndBitmaps() { return static_cast<int32_t>(0xC0000000u | static_cast<uint32_t>(LayerPath())); }
int32_t LayerPath() { return LayerCode(tag::path); }
int32_t LayerBits() { return LayerCode(tag::bits); }
int32_t LayerGuidelines() { return LayerCode(tag::guidelines); }
int32_t LayerBasePoint() { return LayerCode(tag::basePoint); }
int32_t LayerWidth() { return LayerCode(tag::width); }
int32_t LayerVertOrigin() { return LayerCode(tag::vertOrigin); }
int32_t LayerVertWidth() { return LayerCode(tag::vertWidth); }
int32_t LayerHints() { return LayerCode(tag::hints); }
int32_t LayerZones() { return LayerCode(tag::yZones); }

// Returns the table that was in force, so that a caller can install its own hooks for a while and
// put the old ones back afterwards. The whole table is replaced, so an entry left empty in the new
// one is switched off.
CharFeedbackHooks SetCharFeedbackHooks(const CharFeedbackHooks& hooks) {
  const CharFeedbackHooks old = gFeedback;
  gFeedback = hooks;
  return old;
}
GuidelineHooks SetGuidelineHooks(const GuidelineHooks& hooks) {
  const GuidelineHooks old = gGuides;
  gGuides = hooks;
  return old;
}


// ---- helpers ----
namespace {

Obj Outline(Obj ch) { return ch ? TagDictGet(ch, tag::path) : nullptr; }
Obj FontOf(Obj ch) { return ch ? TagDictGet(ch, tag::font) : nullptr; }
// A value that is not a list counts as no bitmaps, so the callers can hand the result straight to
// the bitmap functions after a null test.
Obj BitsOf(Obj ch) {
  Obj b = ch ? TagDictGet(ch, tag::bits) : nullptr;
  return b && ObjectIsKindOf(b, kClass_MList) ? b : nullptr;
}
Obj GuidesOf(Obj ch) { return ch ? TagDictGet(ch, tag::guidelines) : nullptr; }
// Zones belong to the font, not to the character. Selecting or moving them through one character
// therefore changes them for all characters that share that font.
Obj ZonesOfFont(Obj font) {
  Obj z = font ? TagDictGet(font, tag::yZones) : nullptr;
  return z && ObjectIsKindOf(z, kClass_BlueZone) ? z : nullptr;
}
FixPoint Apply(const Matrix& m, Fixed x, Fixed y) {
  FixPoint p;
  MatrixTransformPoint(m, x, y, &p);
  return p;
}
// The lower limit is INT32_MIN + 1 so that the result can be negated, or passed to abs, without
// overflow.
Fixed Clamp64(int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }
// Puts the edges in ascending order, so that a rectangle dragged from right to left or from top to
// bottom can be tested like any other.
FixRect Normal(const FixRect& r) {
  return {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right), std::max(r.bottom, r.top)};
}
// Converts a horizontal run of n device pixels to user units. The larger component is taken, so a
// length is still found when the device's x axis falls on the user's y axis.
Fixed DevicePixels(int n) {
  const FixPoint p = HintDeviceToUser(FixedFromInt(n), 0);
  return std::max(std::abs(p.x), std::abs(p.y));
}
bool IsOutlineLayer(int32_t layer) {
  return layer == kLayerWhole || layer == kLayerSelection || layer == LayerPath() ||
         layer == LayerOutlineAndBitmaps();
}

// Zone records of a list, read and written in place.
int32_t ZoneCount(Obj zones) { return zones ? ArrayLiveCount(zones) : 0; }
// Writes the record over the old one and sends no change notice; a caller that needs one must send
// it.
void PutZone(Obj zones, int32_t i, const BlueZoneRecord& z) { std::memcpy(ArrayElementAt(zones, i), &z, sizeof z); }

// The vertical translation of a transform, in 16.16.
FixPoint Translation(const Matrix& m) {
  // The conversion to fixed point rewrites the matrix it is given, so it is done on a copy. Both
  // components are returned: the zones use only y, hint dragging uses x and y.
  Matrix f = m;
  if (f.isFloat()) MatrixFloatToFixed(&f, true);
  return {f.fx(kMtx), f.fx(kMty)};
}

// Moves the selected zones of the character's font; announces the change
// (the document becomes dirty) when something moved.
bool MoveFontZones(Obj font, Fixed distance) {
  Obj zones = ZonesOfFont(font);
  if (!zones) return false;
  // ZonesMove reports a move only by setting kZonesSetByUser. That shows the first move, but on
  // later ones the flag is already set, so the old records are kept as well and compared edge by
  // edge.
  const int32_t before = Send<sel::GetFlags_t>(zones);
  std::vector<BlueZoneRecord> old;
  for (int32_t i = 0; i < ZoneCount(zones); ++i) old.push_back(BlueZoneAt(zones, i));
  ZonesMoveSelected(font, distance);
  bool moved = Send<sel::GetFlags_t>(zones) != before;
  for (int32_t i = 0; i < ZoneCount(zones) && !moved; ++i) {
    // Indexing old by i relies on ZonesMoveSelected rewriting records in place and never adding or
    // removing any.
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    moved = z.top != old[i].top || z.bottom != old[i].bottom;
  }
  if (moved) Send<sel::TagDictChanged_t>(font, tag::yZones);
  return moved;
}

}  // namespace

// ---- picking ----
bool CharPick(Obj character, const FixRect& pick, uint32_t options, int32_t code, uint32_t mode,
              PointEditResult* result) {
  // The code below reads result->key to decide how to go on, so a caller that passes null still
  // needs a real record behind the pointer.
  PointEditResult local;
  if (!result) result = &local;
  *result = PointEditResult{kKeyNothing, 0, 0, 0};
  if (!character) return false;
  // The empty rectangle hits nothing (codes 0 to 2 still clear or select).
  if (code >= 3 && FixRectEqual(pick, kFixRectEmpty)) return false;
  // The order of the tests is the priority: outline, bitmaps, base point, width, vertical lines,
  // guides, then hints and zones. A hit on the outline returns here, so the zone selection is left
  // as it was.
  if (PathSelectAt(Outline(character), pick, options, code, mode, result)) return true;
  if (result->key == kKeyNothing) {
    if (Obj bits = BitsOf(character); bits && BitsPick(bits, pick, options, code, mode, result)) return true;
  }
  const FixRect r = Normal(pick);
  // The single-position parts below can be hit only with codes from 3 up, apart from 6. Code 5
  // also leaves out the base point.
  if (result->key == kKeyNothing && code >= 3 && code != 6) {
    auto hit = [&](int32_t key, uint16_t index) {
      *result = PointEditResult{key, index, 0, 0};
      return true;
    };
    FixPoint base;
    if (code != 5 && TagDictGetPoint(character, tag::basePoint, &base) && FixRectContainsPoint(r, base.x, base.y))
      return hit(LayerBasePoint(), 0);
    if (mode & kPickWidth) {
      // Only the horizontal range is tested, since the width is a vertical line without ends: a
      // pick from x 490 to 510 hits a width of 500 at any height. The two vertical-writing lines
      // below are tested the same way on y alone.
      const Fixed w = TagDictGetMReal(character, tag::width);
      if (w >= r.left && w <= r.right) return hit(LayerWidth(), 0);
    }
    if ((mode & kPickVertLines) && Preferences().PrefGetValue(kVertLinesPreference) != 0) {
      const Fixed top = CharVertTop(character), bottom = CharVertBottom(character);
      if (top >= r.bottom && top <= r.top) return hit(LayerVertOrigin(), 0);
      if (bottom >= r.bottom && bottom <= r.top) return hit(LayerVertWidth(), 0);
    }
    if (Obj guides = GuidesOf(character); guides && gGuides.pick) {
      int32_t index = 0;
      if (gGuides.pick(guides, r, &index)) return hit(LayerGuidelines(), static_cast<uint16_t>(index));
    }
  }
  bool answer = false;
  // Hints and zones do not look at result->key, so they are tried even when an earlier step filled
  // in a key without returning true.
  if ((mode & kPickHints) && CharGetHints(character)) {
    HintPickResult h;
    answer = HintPick(character, pick, static_cast<int32_t>(options), &h);
    if (answer) *result = PointEditResult{h.kind, h.index, h.type, h.mode};
  }
  // A hint hit does not end the pick. ZonesPick also updates the zone selection, dropping it where
  // nothing is hit and toggle is off, and a zone hit replaces the hint's answer.
  if ((mode & kPickZones) && ZonesPick(character, pick, options)) {
    *result = PointEditResult{LayerZones(), 0, 0, 0};
    return true;
  }
  return answer;
}

bool CharSelectionPosition(Obj character, int32_t key, uint32_t word, FixPoint* anchor, FixPoint* point,
                           FixPoint* previous) {
  // Turns a part named by layer code and word back into coordinates. When the part is not found
  // the function returns false; for the layers handled here, apart from the outline, the outputs
  // are then left untouched.
  if (!character) return false;
  FixPoint a, p;
  bool found = false;
  // The outline alone fills the outputs itself, as its points can have a previous point of their
  // own. For the other layers previous is simply the anchor.
  if (key == LayerPath()) return PathSelectionPosition(Outline(character), word, anchor, point, previous);
  if (key == LayerBits()) {
    found = BitsPartPosition(BitsOf(character), key, word, &a, &p);
  } else if (key == LayerWidth()) {
    a = p = {TagDictGetMReal(character, tag::width), 0};
    found = true;
  } else if (key == LayerGuidelines()) {
    Obj guides = GuidesOf(character);
    // The low 16 bits of the word hold the guide's index, which is what CharPick stored in the
    // result for a guide.
    found = guides && gGuides.index && gGuides.index(guides, static_cast<int32_t>(word & 0xFFFF), &a);
    p = a;
  } else if (key == LayerBasePoint()) {
    found = TagDictGetPoint(character, tag::basePoint, &a);
    p = a;
  } else if (key == LayerVertOrigin()) {
    a = p = {0, CharVertTop(character)};
    found = true;
  } else if (key == LayerVertWidth()) {
    a = p = {0, CharVertBottom(character)};
    found = true;
  }
  if (!found) return false;
  if (anchor) *anchor = a;
  if (point) *point = p;
  if (previous) *previous = a;
  return true;
}

// ---- snapping ----
bool CharSnapToLines(Obj character, Fixed tolerance, Fixed x, Fixed y, FixPoint* point, Fixed* distance) {
  // Each axis keeps its own best distance, starting at the tolerance. The comparison is strict, so
  // a line exactly at the tolerance does not snap and the first of two equally near lines wins. An
  // axis that does not snap leaves its coordinate in point alone, so the caller must set point
  // beforehand.
  Fixed bestX = tolerance, bestY = tolerance;
  bool snapped = false;
  auto tryX = [&](Fixed line) {
    // The subtraction is done in 64 bits because two coordinates at opposite ends of the range
    // would overflow 32.
    const Fixed d = Clamp64(std::abs(int64_t{x} - line));
    if (d < bestX) {
      bestX = d;
      point->x = line;
      snapped = true;
    }
  };
  auto tryY = [&](Fixed line) {
    const Fixed d = Clamp64(std::abs(int64_t{y} - line));
    if (d < bestY) {
      bestY = d;
      point->y = line;
      snapped = true;
    }
  };
  if (character && point) {
    tryX(0);
    tryX(TagDictGetMReal(character, tag::width));
    Obj font = FontOf(character);
    tryY(0);
    if (font) {
      tryY(TagDictGetMReal(font, tag::ascent));
      // The descent is stored as a depth below the baseline, so a descent of 200 gives a line at y
      // = -200.
      tryY(-TagDictGetMReal(font, tag::descent));
    }
  }
  // The larger of the two distances is reported, so an axis that did not snap counts with the full
  // tolerance. With tolerance 10, x = 495 and a width of 500, x snaps at distance 5; if y is near
  // no line, the answer is still 10.
  if (distance) *distance = std::max(bestX, bestY);
  return snapped;
}

bool CharSnapPoint(Obj character, Obj guidesOwner, Fixed tolerance, Fixed x, Fixed y, FixPoint* point,
                   uint32_t flags) {
  if (!character || !point) return false;
  // An anchor beats every line: once one is in reach, neither the font's lines nor the guides are
  // tried.
  if ((flags & kSnapAnchors) && PathSnapToAnchor(Outline(character), tolerance, x, y, point)) return true;
  if (!(flags & kSnapLines)) return false;
  Fixed distance = tolerance;
  bool snapped = CharSnapToLines(character, tolerance, x, y, point, &distance);
  // The guides come from guidesOwner, which may differ from the character whose lines were tried.
  // They get the distance left by the lines as their tolerance and may overwrite point.
  if (Obj guides = GuidesOf(guidesOwner); guides && gGuides.snap) snapped |= gGuides.snap(guides, distance, x, y, point);
  return snapped;
}

// ---- alignment zones ----
Fixed ZoneHandleX(Obj, int32_t i, const FixRect& bounds) {
  // The handles stay left of both the outline and the origin, and an inverted rectangle counts as
  // starting at 0. Odd zones stand one step further out so that the handles of neighbours do not
  // coincide. If a pixel is one unit and the outline starts at 50, even zones get x = -16 and odd
  // ones -32; with a start of -20 they get -36 and -52.
  const Fixed left = bounds.right < bounds.left ? 0 : std::min<Fixed>(bounds.left, 0);
  const Fixed step = DevicePixels(16);
  return Clamp64(int64_t{left} - step - (i % 2 != 0 ? step : 0));
}

// Picks zones by their handles and stores the selection in the font's own records. Each zone has
// two selectable edges, kept as bits in its kind. Every record is rewritten, since without toggle
// the zones that are not hit lose their selection.
bool ZonesPick(Obj character, const FixRect& pick, uint32_t options) {
  Obj font = FontOf(character);
  Obj zones = ZonesOfFont(font);
  if (!zones) return false;
  const FixRect r = Normal(pick);
  FixRect bounds = kFixRectEmpty;
  TagDictGetRect(character, tag::bbox, &bounds);
  const Fixed t = DevicePixels(2);
  const bool toggle = (options & kSelectToggle) != 0;
  bool any = false;
  const int32_t n = ZoneCount(zones);
  for (int32_t i = 0; i < n; ++i) {
    BlueZoneRecord z = BlueZoneAt(zones, i);
    const Fixed x = ZoneHandleX(character, i, bounds);
    const Fixed lo = Clamp64(int64_t{z.bottom} - t), hi = Clamp64(int64_t{z.top} + t);
    const bool hit = x >= r.left && x <= r.right && lo <= r.top && hi >= r.bottom;
    uint32_t edges = 0;
    if (hit) {
      // An edge that lies inside the pick is taken alone; a pick wholly between the edges takes
      // both. For a zone from 700 to 715 with t = 2, the tested range is 698 to 717: a pick from
      // 710 to 720 takes the top only, one from 705 to 708 takes both edges.
      if (hi <= r.top) edges |= kZoneTopSelected;
      if (lo >= r.bottom) edges |= kZoneBottomSelected;
      if (edges == 0) edges = kZoneTopSelected | kZoneBottomSelected;
      any = true;
    }
    const uint32_t sel = z.kind & (kZoneTopSelected | kZoneBottomSelected);
    uint32_t now = sel;
    if (toggle) {
      // If any hit edge is already selected, all the hit edges are cleared. With only the top
      // selected, a hit on both edges thus leaves none selected instead of swapping them.
      if (hit) now = (sel & edges) ? sel & ~edges : sel | edges;
    } else {
      now = hit ? edges : 0;
    }
    z.kind = (z.kind & ~(kZoneTopSelected | kZoneBottomSelected)) | now;
    PutZone(zones, i, z);
  }
  if (any && (options & kZonesSelectPoints)) {
    Obj path = Outline(character);
    if (path) {
      // This must come before the anchors are gathered and marked, as it works on the same
      // selection flags. With toggle the present selection is kept and added to.
      if (!toggle) PathSelectAt(path, kFixRectEmpty, 0, 0, 0, nullptr);
      // The anchors of each contour in order, then the extremes inside a
      // selected zone selected.
      struct Anchor {
        Obj contour;
        int32_t index;
        FixPoint p;
        bool closed;
      };
      std::vector<Anchor> anchors;
      Send<sel::PathTripleForAll_t>(
          path,
          [](TripleVisit* v, void* data) {
            static_cast<std::vector<Anchor>*>(data)->push_back(
                {v->contour, v->index, {v->triple.anchor.x, v->triple.anchor.y}, false});
            return false;
          },
          &anchors);
      // From here to the end of the block, pick names this list of anchor indexes and no longer
      // the rectangle passed in.
      std::vector<int32_t> pick;
      // Takes one run of anchors from the same contour at a time, from k up to e. This relies on
      // the visit giving the anchors of a contour one after another.
      for (size_t k = 0; k < anchors.size();) {
        size_t e = k;
        while (e < anchors.size() && anchors[e].contour == anchors[k].contour) ++e;
        const bool closed = anchors[k].contour && Send<sel::IsClosed_t>(anchors[k].contour);
        const size_t count = e - k;
        for (size_t j = k; j < e; ++j) {
          const size_t local = j - k;
          // The end points of an open contour have a neighbour on one side only, so they cannot be
          // judged as extremes.
          if (!closed && (local == 0 || local + 1 == count)) continue;
          if (count < 2) continue;
          // The index wraps round within the contour: with four anchors, the first one (local 0)
          // has number 3 before it and number 1 after it.
          const FixPoint& prev = anchors[k + (local + count - 1) % count].p;
          const FixPoint& next = anchors[k + (local + 1) % count].p;
          const FixPoint& p = anchors[j].p;
          for (int32_t i = 0; i < n; ++i) {
            const BlueZoneRecord z = BlueZoneAt(zones, i);
            if (!(z.kind & (kZoneTopSelected | kZoneBottomSelected)) || p.y < z.bottom || p.y > z.top) continue;
            // In a zone above, neither neighbour may be higher than the anchor; in the other zones
            // neither may be lower. Equal heights pass, so both ends of a flat top are taken: with
            // neighbours at 700 and 710, an anchor at 710 counts.
            const bool extreme = (z.kind & 0x3) == kZoneAbove ? prev.y <= p.y && next.y <= p.y
                                                              : prev.y >= p.y && next.y >= p.y;
            if (extreme) {
              pick.push_back(anchors[j].index);
              // One matching zone is enough. Stopping here keeps an anchor that lies in several
              // selected zones from being listed twice.
              break;
            }
          }
        }
        k = e;
      }
      // The binary search in the second visit needs sorted indexes. That visit finds the anchors
      // by index alone, so the path must not gain or lose points between the two visits.
      std::sort(pick.begin(), pick.end());
      struct Sel {
        std::vector<int32_t>* indexes;
      } st{&pick};
      Send<sel::PathTripleForAll_t>(
          path,
          [](TripleVisit* v, void* data) {
            auto* s = static_cast<Sel*>(data);
            if (std::binary_search(s->indexes->begin(), s->indexes->end(), v->index) &&
                !(v->triple.anchor.flags & kPointSelected)) {
              // The triple is reported as changed only when the flag was really turned on; anchors
              // already selected are passed over.
              v->triple.anchor.flags |= kPointSelected;
              v->changed = 1;
            }
            return false;
          },
          &st);
    }
  }
  // Tells whether a handle was hit, not whether a zone is now selected: a toggle that clears the
  // last edge also returns true.
  return any;
}

// Counts zones, not edges, so a zone with both edges selected counts once. The rectangle is only
// extended, never reset, so the caller must set it up first. With kCountEvery each zone is treated
// as if both its edges were selected.
int32_t ZonesCountSelected(Obj character, FixRect* bounds, int32_t flags) {
  Obj zones = ZonesOfFont(FontOf(character));
  if (!zones) return 0;
  FixRect box = kFixRectEmpty;
  if (bounds) CharGetBBox(character, &box);
  const bool every = (flags & kCountEvery) != 0;
  int32_t count = 0;
  for (int32_t i = 0, n = ZoneCount(zones); i < n; ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    const bool top = every || (z.kind & kZoneTopSelected), bottom = every || (z.kind & kZoneBottomSelected);
    if (!top && !bottom) continue;
    ++count;
    if (!bounds) continue;
    const Fixed x = ZoneHandleX(character, i, box);
    if (top) FixRectExtendPoint(bounds, x, z.top);
    if (bottom) FixRectExtendPoint(bounds, x, z.bottom);
  }
  return count;
}

void ZonesMove(Obj zones, Fixed em, Fixed distance) {
  if (!zones || !ObjectIsKindOf(zones, kClass_BlueZone) || distance == 0) return;
  const int32_t n = ZoneCount(zones);
  const Fixed gap = EmScaleFromUser(FixedFromInt(3));
  bool moved = false;
  for (int32_t k = 0; k < n; ++k) {
    // Starts with the zone furthest along the drag, so that it has made room before the limit of
    // the one behind it is read. Take zones 0 to 10 and 20 to 30, both selected, moved up by 15
    // with a gap of 3: the upper goes to 35 to 45, then the lower to 15 to 25. In the other order
    // the lower zone's top would stop at 17. The list must be in ascending order for this.
    const int32_t i = distance > 0 ? n - 1 - k : k;
    BlueZoneRecord z = BlueZoneAt(zones, i);
    const bool top = (z.kind & kZoneTopSelected) != 0, bottom = (z.kind & kZoneBottomSelected) != 0;
    if (!top && !bottom) continue;
    // A zone stays a gap away from its neighbours; the last one may rise to twice the em and the
    // first may sink to one em below the baseline.
    Fixed upper = i + 1 < n ? Clamp64(int64_t{BlueZoneAt(zones, i + 1).bottom} - gap) : Clamp64(int64_t{em} * 2);
    Fixed lower = i > 0 ? Clamp64(int64_t{BlueZoneAt(zones, i - 1).top} + gap) : Clamp64(-int64_t{em});
    // When one edge is dragged alone, the zone's other edge takes the place of the limit on that
    // side. Dragging the top of a zone from 0 to 10 down by 25 stops it at 0.
    if (top && !bottom) lower = z.bottom;
    if (bottom && !top) upper = z.top;
    const BlueZoneRecord before = z;
    // An edge follows the drag as far as the limits let it and never moves
    // against it (zones read from a file may already overlap), so the two
    // edges of a zone never cross.
    auto moveEdge = [&](Fixed e) {
      const Fixed wanted = Clamp64(int64_t{e} + distance);
      const Fixed limited = std::max(std::min(upper, wanted), lower);
      // Example of a zone that overlaps its neighbour: its top is at 30, the limit is 25 and the
      // drag goes up. The limited value is 25, so the larger one, 30, is kept and the edge stays
      // where it is.
      return distance > 0 ? std::max(e, limited) : std::min(e, limited);
    };
    if (top) z.top = moveEdge(z.top);
    if (bottom) z.bottom = moveEdge(z.bottom);
    if (z.top < z.bottom) z = before;  // a zone that already ran crossed stays
    if (z.top != before.top || z.bottom != before.bottom) {
      PutZone(zones, i, z);
      moved = true;
    }
  }
  // The flag is set only after a real change, as MoveFontZones takes a change of the flags as
  // proof of a move.
  if (moved) Send<sel::SetFlags_t>(zones, Send<sel::GetFlags_t>(zones) | kZonesSetByUser);
}

void ZonesMoveSelected(Obj font, Fixed distance) {
  if (!font) return;
  ZonesMove(ZonesOfFont(font), TagDictGetMReal(font, tag::em), distance);
}

// ---- edits ----
bool CharTransformLayer(Obj character, int32_t layer, uint32_t word, const Matrix& m, Obj components) {
  if (!character) return false;
  bool hintsFollowed = false;
  const bool whole = layer == kLayerWhole;
  if (IsOutlineLayer(layer)) {
    if (Obj path = Outline(character)) {
      // The combined code means something only in this function, so the outline gets the plain
      // path code, and the bitmaps below get the plain bits code.
      const int32_t scope = layer == LayerOutlineAndBitmaps() ? LayerPath() : layer;
      PathTransformSelection(path, scope, word, m, components);
      Obj user = CharUserHints(character);
      // The hints follow only when every point of the outline is selected. If 11 of 12 points
      // move, the shape has changed against its hints and they stay as they are.
      if (user && Send<sel::PathCountTriples_t>(path) == CharCountSelectedPoints(character)) {
        CharHintsTransform(user, m);
        hintsFollowed = true;
      }
    }
  }
  if (Obj bits = BitsOf(character);
      bits && (whole || layer == kLayerSelection || layer == LayerBits() || layer == LayerOutlineAndBitmaps())) {
    BitsTransform(bits, layer == LayerOutlineAndBitmaps() ? LayerBits() : layer, word, m);
  }
  if (Obj guides = GuidesOf(character); guides && whole) {
    // The whole character moves every guide; the guides layer moves one.
    if (ObjectRespondsTo(guides, sel::Transform)) Send<sel::Transform_t>(guides, &m);
  } else if (guides && layer == LayerGuidelines() && gGuides.transform) {
    gGuides.transform(guides, static_cast<uint16_t>(word & 0xFFFF), m);
  }
  if (whole || layer == LayerBasePoint()) {
    FixPoint p;
    if (TagDictGetPoint(character, tag::basePoint, &p)) TagDictPutPoint(character, tag::basePoint, 0, Apply(m, p.x, p.y));
  }
  if (whole || layer == LayerWidth()) {
    const Fixed old = TagDictGetMReal(character, tag::width);
    // The width is moved as a point on the baseline and kept at 0 or more: scaling by one half
    // takes 500 to 250, while a shift by -600 ends at 0 instead of -100.
    const Fixed w = std::max<Fixed>(Apply(m, old, 0).x, 0);
    if (w != old) TagDictPutMReal(character, tag::width, 0, w);
  }
  Obj font = FontOf(character);
  if (whole || layer == LayerVertOrigin()) {
    const Fixed top = CharVertTop(character), bottom = CharVertBottom(character);
    // The top line may not pass below the bottom one; it stops there. The bottom line further down
    // is held below the top in the same way.
    const Fixed newTop = std::max(Apply(m, 0, top).y, bottom);
    if (layer == LayerVertOrigin() && newTop != top) {
      const Fixed ascent = font ? TagDictGetMReal(font, tag::ascent) : 0;
      const Fixed vo = TagDictGetMReal(character, tag::vertOrigin), vw = TagDictGetMReal(character, tag::vertWidth);
      // Both values are stored as offsets from the font's ascent and descent, so the vertical
      // width must change along with the origin or the bottom line would move too. With ascent 800
      // and both offsets 0, a new top of 850 gives origin 50 and width 50, which leaves the bottom
      // where it was. Both old values are read before either is written.
      TagDictPutMReal(character, tag::vertWidth, 0, Clamp64(int64_t{vw} + newTop - ascent - vo));
      TagDictPutMReal(character, tag::vertOrigin, 0, Clamp64(int64_t{newTop} - ascent));
    }
  }
  if (whole || layer == LayerVertWidth()) {
    const Fixed top = CharVertTop(character), bottom = CharVertBottom(character);
    const Fixed newBottom = std::min(Apply(m, 0, bottom).y, top);
    if (newBottom != bottom) {
      const Fixed descent = font ? TagDictGetMReal(font, tag::descent) : 0;
      const Fixed vo = TagDictGetMReal(character, tag::vertOrigin);
      // The inverse of the same relation: with origin 0 and descent 200, a new bottom at -250
      // stores 0 - 200 + 250 = 50, and a bottom at -200 stores 0.
      TagDictPutMReal(character, tag::vertWidth, 0, Clamp64(int64_t{vo} - descent - newBottom));
    }
  }
  // Zones follow only the vertical shift; scaling or rotation in the transform has no effect on
  // them. As they live in the font, this reaches beyond the object being edited.
  if (layer == LayerZones()) MoveFontZones(font, Translation(m).y);
  if (whole || layer == LayerHints()) {
    // The word carries options besides the part and the index. The flip option turns one stem
    // round and ignores the matrix; otherwise the hints are dragged by the shift alone.
    if (SelWordOptions(word) == kPickFlagFlipStem) {
      HintFlipOne(character, static_cast<int32_t>(SelWordPart(word)), static_cast<int32_t>(word & 0xFFFF));
    } else if (CharGetHints(character)) {
      const FixPoint d = Translation(m);
      HintDrag(character, d.x, d.y);
    }
  }
  return hintsFollowed;
}

// Carries out the edit on a copy and records the outcome for the character. A copy passed in is
// changed in place; without one a clone is made and released again on every way out. A command
// passed in is added to and stays the caller's, even on failure; one made here is freed if
// anything throws. The result can be null after a pure zone move, so the caller must allow for
// having no command.
Obj CharApplyEdit(Obj character, Obj copy, int32_t layer, uint32_t word, const Matrix& m, Fixed joinTolerance,
                  Obj manager, Obj command, uint16_t number) {
  if (!character) return nullptr;
  const bool ownCommand = command == nullptr;
  if (ownCommand) command = NewCommand(kClass_TDictCmd, manager, number);
  // The old metrics are read from the character before the edit, so that the copy can be compared
  // with them and only real changes recorded.
  const Fixed oldWidth = TagDictGetMReal(character, tag::width);
  const Fixed oldVO = TagDictGetMReal(character, tag::vertOrigin);
  const Fixed oldVW = TagDictGetMReal(character, tag::vertWidth);
  Obj made = nullptr;
  try {
    FailFrame frame;
    if (!copy) copy = made = ObjectRetain(CharCloneDeep(character));
    const bool hintsFollowed = CharTransformLayer(copy, layer, word, m, nullptr);
    const bool whole = layer == kLayerWhole;
    bool changed = false;
    auto putObj = [&](uint16_t t) {
      Obj value = TagDictGet(copy, t);
      Send<sel::TDCPutObj_t>(command, character, t, 0, value);
    };
    if (IsOutlineLayer(layer)) {
      if (Obj path = Outline(copy)) {
        // A negative tolerance turns joining off, while 0 still runs it.
        if (joinTolerance >= 0) PathJoinOpenContours(path, joinTolerance, false, false);
        putObj(tag::path);
        // The transformed hints go into the same command as the outline, so that the two are
        // undone together.
        if (hintsFollowed) putObj(tag::hints);
        Send<sel::TDCDictChanged_t>(command, character, tag::path);
        changed = true;
      }
    }
    if ((whole || layer == LayerGuidelines()) && GuidesOf(copy)) putObj(tag::guidelines);
    if ((whole || layer == LayerBasePoint()) && TagDictKnown(copy, tag::basePoint)) putObj(tag::basePoint);
    if (whole || layer == LayerWidth()) {
      const Fixed w = TagDictGetMReal(copy, tag::width);
      if (w != oldWidth) {
        Send<sel::TDCPutMReal_t>(command, character, tag::width, 0, w);
        Send<sel::TDCDictChanged_t>(command, character, tag::width);
        changed = true;
      }
    }
    if (whole || layer == LayerVertOrigin()) {
      const Fixed vo = TagDictGetMReal(copy, tag::vertOrigin);
      if (vo != oldVO) {
        Send<sel::TDCPutMReal_t>(command, character, tag::vertOrigin, 0, vo);
        Send<sel::TDCDictChanged_t>(command, character, tag::vertOrigin);
        // The width is worked out from the old values plus the shift of the origin, which keeps
        // the bottom line in place: an origin going from 0 to 50 turns a width of 0 into 50.
        Send<sel::TDCPutMReal_t>(command, character, tag::vertWidth, 0, Clamp64(int64_t{oldVW} + vo - oldVO));
        Send<sel::TDCDictChanged_t>(command, character, tag::vertWidth);
        changed = true;
      }
    }
    if (whole || layer == LayerVertWidth()) {
      const Fixed vw = TagDictGetMReal(copy, tag::vertWidth);
      if (vw != oldVW && layer != LayerVertOrigin()) {
        Send<sel::TDCPutMReal_t>(command, character, tag::vertWidth, 0, vw);
        Send<sel::TDCDictChanged_t>(command, character, tag::vertWidth);
        changed = true;
      }
    }
    // For an edit of the selection the bitmaps are recorded only if part of them is selected;
    // otherwise an outline edit would also record bitmaps it never touched.
    if (Obj bits = BitsOf(copy);
        bits && (whole || layer == LayerBits() || layer == LayerOutlineAndBitmaps() ||
                 (layer == kLayerSelection && BitsCountSelected(bits, nullptr, nullptr) > 0)))
      putObj(tag::bits);
    if ((whole || layer == LayerHints()) && TagDictKnown(copy, tag::hints)) {
      putObj(tag::hints);
      Send<sel::TDCDictChanged_t>(command, character, tag::hints);
      changed = true;
    }
    if ((whole || layer == LayerZones()) && ownCommand && !changed) {
      // Zones changed the font directly: nothing to undo.
      ObjectFree(command);
      // Clearing the pointer makes the function return null and keeps the handler below from
      // freeing the command a second time.
      command = nullptr;
      changed = true;
    }
    // If no branch above sent a change notice for a tag of its own, one is recorded here with
    // kTagCount in place of a tag.
    if (!changed) Send<sel::TDCDictChanged_t>(command, character, kTagCount);
  } catch (const Failure&) {
    if (ownCommand && command) ObjectFree(command);
    ObjectRelease(made);
    throw;
  }
  ObjectRelease(made);
  return command;
}

// Tries three things in turn: extend an open contour, insert a point on a segment, and, if
// newContours allows, start a new contour. The first that yields an outline wins, and inserted is
// true only for the second. The answer is a copy of the character with the new outline, or null if
// nothing applied.
Obj CharPenAddPoint(Obj character, Fixed x, Fixed y, uint32_t request, uint8_t option, bool newContours,
                    PointEditResult* hit, bool* inserted) {
  if (inserted) *inserted = false;
  Obj path = Outline(character);
  if (!path) return nullptr;
  PointEditResult local;
  if (!hit) hit = &local;
  Obj outline = PathExtendContour(path, x, y, request, option != 0, hit);
  if (!outline) {
    outline = PathInsertPointOnSegment(path, x, y, request, hit);
    if (outline && inserted) *inserted = true;
  }
  if (!outline && newContours) outline = PathNewContourAt(path, x, y, request, hit);
  if (!outline) return nullptr;
  // Holds the new outline until the function is left, so it is released even if cloning the
  // character or storing the outline fails.
  HeldRef holdOutline(outline);
  Obj copy = CharCloneDeep(character);
  try {
    FailFrame frame;
    TagDictPutObj(copy, tag::path, 0, outline);
  } catch (const Failure&) {
    // No reference to the clone is held here, so one is taken and dropped at once to dispose of
    // it.
    ObjectRelease(ObjectRetain(copy));
    throw;
  }
  return copy;
}

// ---- feedback ----
namespace {
void GrowHandle(FixRect* r) {
  const FeedbackHooks& h = CurrentFeedbackHooks();
  // The test may rewrite the rectangle, so it runs on a copy. An empty rectangle is not grown,
  // since the margin would turn it into a real area and add it to the bounds.
  FixRect probe = *r;
  if (h.outsetHandle && !FixRectNormalizeEmpty(&probe)) h.outsetHandle(r);
}
void MarkerAt(int kind, Fixed x, Fixed y, bool highlight, FixRect* bounds) {
  const FeedbackHooks& h = CurrentFeedbackHooks();
  if (h.pointMarker) h.pointMarker(kind, x, y, highlight);
  // Starts as a single point and is grown to the size of a handle, so that the bounds cover the
  // drawn marker and not just its centre.
  FixRect r{x, y, x, y};
  GrowHandle(&r);
  if (bounds) FixRectUnion(*bounds, r, bounds);
}
void HaloLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1, bool highlight, FixRect* bounds) {
  const FeedbackHooks& h = CurrentFeedbackHooks();
  // Without a hook the line is stroked straight through the port, and highlight then has no
  // effect. The bounds are worked out the same way in both cases.
  if (h.haloLine) {
    h.haloLine(x0, y0, x1, y1, highlight);
  } else {
    const PortOps& port = ProcessPortOps();
    if (port.newPath) port.newPath();
    if (port.moveTo) port.moveTo(x0, y0);
    if (port.lineTo) port.lineTo(x1, y1);
    if (port.stroke) port.stroke();
  }
  FixRect r;
  FixRectSetFromPoints(&r, x0, y0, x1, y1);
  GrowHandle(&r);
  if (bounds) FixRectUnion(*bounds, r, bounds);
}
// Half the length of a line that stands for an endless one: it is drawn from -1000 to 1000 units,
// and its bounds use the same ends.
constexpr Fixed kLineSpan = 1000 * kFixedOne;
}  // namespace

// Draws where the dragged layer would land without changing the character, and returns the area
// drawn in bounds, which is emptied first. The extra pointer is handed on to the outline's hook
// and not used otherwise.
void CharDragFeedback(Obj character, int32_t layer, uint32_t word, const Matrix& m, bool highlight, FixRect* bounds,
                      void* extra) {
  FixRect local = kFixRectEmpty;
  if (!bounds) bounds = &local;
  *bounds = kFixRectEmpty;
  if (!character) return;
  if (layer == LayerBasePoint()) {
    FixPoint p;
    if (TagDictGetPoint(character, tag::basePoint, &p)) {
      const FixPoint q = Apply(m, p.x, p.y);
      MarkerAt(8, q.x, q.y, highlight, bounds);
    }
  } else if (layer == LayerWidth()) {
    // Uses the same limit of 0 as CharTransformLayer, so that the line shown during the drag is
    // where the width ends up.
    const Fixed x = std::max<Fixed>(Apply(m, TagDictGetMReal(character, tag::width), 0).x, 0);
    HaloLine(x, -kLineSpan, x, kLineSpan, highlight, bounds);
  } else if (layer == LayerVertOrigin() || layer == LayerVertWidth()) {
    const Fixed top = CharVertTop(character), bottom = CharVertBottom(character);
    Fixed y = Apply(m, 0, layer == LayerVertOrigin() ? top : bottom).y;
    // The lines stop at each other here as they do in the real edit. If one limit is changed, the
    // other has to change with it.
    y = layer == LayerVertOrigin() ? std::max(y, bottom) : std::min(y, top);
    HaloLine(-kLineSpan, y, kLineSpan, y, highlight, bounds);
  } else if (layer == LayerGuidelines()) {
    if (Obj guides = GuidesOf(character); guides && gGuides.showTransformed)
      gGuides.showTransformed(guides, static_cast<uint16_t>(word & 0xFFFF), m, bounds);
  } else if (layer == LayerZones()) {
    if (gFeedback.zoneDrag) gFeedback.zoneDrag(character, m, highlight, bounds);
  } else if (layer == LayerHints()) {
    if (gFeedback.hintDrag) gFeedback.hintDrag(character, m, highlight, bounds);
  } else if (layer == LayerPath() || layer == kLayerSelection || layer == kLayerWhole) {
    if (Obj path = Outline(character); path && gFeedback.pathDrag)
      gFeedback.pathDrag(path, layer, word, m, highlight, bounds, extra);
    if (layer == kLayerSelection)
      if (Obj bits = BitsOf(character)) BitsDragFeedback(bits, layer, word, m, bounds);
  } else if (layer == LayerBits()) {
    if (Obj bits = BitsOf(character)) BitsDragFeedback(bits, layer, word, m, bounds);
  }
}

void CharMarqueeFeedback(Obj character, const FixRect& marquee, bool extend, bool highlight, FixRect* bounds) {
  FixRect local = kFixRectEmpty;
  if (!bounds) bounds = &local;
  *bounds = kFixRectEmpty;
  if (!character) return;
  if (Obj path = Outline(character)) {
    FeedbackMarqueePreview(path, marquee, extend, highlight ? 1u : 0u, bounds);
    // The margin is added before bitmaps and hints are joined in, so only the outline's part of
    // the bounds is widened.
    GrowHandle(bounds);
  }
  if (Obj bits = BitsOf(character)) {
    // The bitmaps report into a rectangle of their own, which is then joined on, so the area found
    // for the outline is not lost. The hints do the same.
    FixRect r = kFixRectEmpty;
    BitsMarqueeFeedback(bits, marquee, extend, 0, &r);
    FixRectUnion(*bounds, r, bounds);
  }
  if (CharGetHints(character)) {
    FixRect r = kFixRectEmpty;
    CharHintInvalidate(character, marquee, extend, &r);
    FixRectUnion(*bounds, r, bounds);
  }
}

void CharSelectionFeedback(Obj character, int32_t, bool highlight, FixRect* bounds) {
  FixRect local = kFixRectEmpty;
  if (!bounds) bounds = &local;
  *bounds = kFixRectEmpty;
  if (!character) return;
  FixRect base = kFixRectEmpty;
  FixPoint p;
  const bool hasBase = TagDictGetPoint(character, tag::basePoint, &p);
  // The marker's area is kept apart and joined only after the outline's bounds have been grown;
  // MarkerAt has already added its margin, which would otherwise be added twice.
  if (hasBase) MarkerAt(8, p.x, p.y, highlight, &base);
  if (Obj path = Outline(character)) {
    FeedbackSelection(path, highlight ? 1u : 0u, bounds);
    GrowHandle(bounds);  // the anchors' markers reach beyond the points
  }
  if (hasBase) FixRectUnion(*bounds, base, bounds);
  if (Obj bits = BitsOf(character)) {
    FixRect r = kFixRectEmpty;
    BitsDrawSelection(bits, &r);
    FixRectUnion(*bounds, r, bounds);
  }
}

// ---- command builders ----
namespace {

constexpr int kPrefCleanExtrema = 4;
constexpr int kPrefCleanRigor = 14;
constexpr int kPrefCleanSimplify = 15;

Obj FontOfDict(Obj d) { return TagDictGet(d, tag::font); }
// Reads the hints at the moment the procedure runs, not when the command is built. The same lookup
// therefore finds the old hints before the dictionary change, and the new ones in StatsInProc
// after it.
void StatsOutProc(Obj character) {
  if (Obj font = FontOfDict(character)) FontStatsRemoveHints(font, CharGetHints(character));
}
void StatsInProc(Obj character) {
  if (Obj font = FontOfDict(character)) FontStatsAddHints(font, CharGetHints(character));
}

// A command numbered `number` recording a new outline (the caller's copy).
Obj OutlineCommand(Obj character, Obj manager, uint16_t number, Obj outline) {
  // Takes over the caller's reference to the outline. The hold comes before the command is
  // created, so the outline is released even if that step throws.
  HeldRef hold(outline);
  Obj cmd = NewCommand(kClass_TDictCmd, manager, number);
  try {
    FailFrame frame;
    Send<sel::TDCPutObj_t>(cmd, character, tag::path, 0, outline);
    Send<sel::TDCDictChanged_t>(cmd, character, tag::path);
  } catch (const Failure&) {
    ObjectFree(cmd);
    throw;
  }
  return cmd;
}

// Looks at the anchors' flags alone. The visitor returns false to let the walk go on, so every
// point is visited even after a selected one is found.
bool ContourHasSelection(Obj contour) {
  bool any = false;
  Send<sel::PathTripleForAll_t>(
      contour,
      [](TripleVisit* v, void* data) {
        if (v->triple.anchor.flags & kPointSelected) *static_cast<bool*>(data) = true;
        return false;
      },
      &any);
  return any;
}

}  // namespace

Obj CharRetractBCPsCmd(Obj character, Obj manager) {
  Obj path = Outline(character);
  if (!path) return nullptr;
  return OutlineCommand(character, manager, kCmdRetractBCPs, PathRetractSelectedControls(path));
}

Obj CharAlignPointsCmd(Obj character, Obj manager, uint8_t axis, Fixed value) {
  Obj path = Outline(character);
  if (!path) return nullptr;
  return OutlineCommand(character, manager, kCmdAlignPoints, PathAlignSelected(path, axis != 0, value));
}

Obj CharRemoveOverlapCmd(Obj character, Obj manager, uint8_t option) {
  Obj path = Outline(character);
  if (!path) return nullptr;
  Obj style = TagDictGet(character, tag::style);
  // Only the value 1 in the two lowest flag bits means filled: flags of 5 pass, as 5 & 3 is 1,
  // while 3 does not. A character without a style counts as unfilled.
  const bool filled = style && (TagDictGetLong(style, tag::flags) & 3) == 1;
  Obj outline = PathRemoveOverlapSelected(path, filled, option != 0);
  if (!outline) return nullptr;
  return OutlineCommand(character, manager, kCmdRemoveOverlap, outline);
}

// Cleans a clone of the outline, either with the installed engine or, if there is none, with the
// built-in steps for extremes and simplifying. If no contour is taken or both preferences are off,
// a command is still returned and it records the unchanged clone.
Obj CharCleanUpPathsCmd(Obj character, Obj manager, uint8_t all) {
  Obj path = Outline(character);
  if (!path) return nullptr;
  Obj font = FontOf(character);
  Obj copy = Send<sel::Clone_t>(path);
  HeldRef hold(copy);
  PreferenceService& prefs = Preferences();
  const bool extrema = prefs.PrefGetValue(kPrefCleanExtrema) != 0;
  const bool simplify = prefs.PrefGetValue(kPrefCleanSimplify) != 0;
  // Rigor 1 to 5 (the dialog's range; other values are clamped into it).
  const int32_t rigor = std::clamp<int32_t>(prefs.PrefGetValue(kPrefCleanRigor), 1, 5);
  static constexpr int32_t kDivisors[5] = {1000, 500, 300, 200, 100};
  const Fixed em = font ? TagDictGetMReal(font, tag::em) : FixedFromInt(1000);
  // A higher rigor allows a larger deviation: with an em of 1000, rigor 1 gives 1 unit and rigor 3
  // gives 1000 / 300, about 3.33. The minimum of 1, the smallest fixed-point step, keeps a tiny em
  // from giving 0. Only the built-in steps use this value.
  const Fixed tolerance = std::max<Fixed>(em / kDivisors[rigor - 1], 1);
  // The contours taken (with a selected anchor unless all) keep their
  // selection: every anchor of theirs is selected again afterwards.
  std::vector<Obj> taken;
  if (Obj list = ObjectIsKindOf(copy, kClass_CompPath) ? Send<sel::GetPathList_t>(copy) : nullptr) {
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
      Obj m = MListAt(list, i);
      // Nested component paths are passed over, so clean-up touches only the outline's own
      // contours.
      if (!m || ObjectIsKindOf(m, kClass_GenericCompPath) || ObjectIsKindOf(m, kClass_CharCompPath)) continue;
      if (all || ContourHasSelection(m)) taken.push_back(m);
    }
  }
  PathCleanUpContours engine = GetPathCleanUpContours();
  if (!taken.empty() && engine && (extrema || simplify)) {
    // The engine answers new contours for the taken ones; the copy changes
    // only once it has answered.
    PathCleanUpRequest request;
    request.extrema = extrema;
    request.simplify = simplify;
    request.level = rigor;
    // The engine gets the tolerance in units as a double. At level 5 it gets 0 and not the em /
    // 100 that the table would give.
    request.tolerance = rigor < 5 ? FixedToDouble(FixedDiv(em, FixedFromInt(kDivisors[rigor - 1]))) : 0;
    Obj result = engine(taken, request);
    Obj list = Send<sel::GetPathList_t>(copy);
    try {
      // The old contours are taken out and the new ones appended, so cleaned contours end up
      // behind those that were not taken.
      for (Obj m : taken) MListDelItem(list, m);
      if (result) {
        for (int32_t i = 0, n = MListSize(result); i < n; ++i) {
          Obj c = MListAt(result, i);
          if (!c) continue;
          MListInsLast(list, c);
          if (!all) {
            uint8_t on = 1;
            Send<sel::PathTripleForAll_t>(c, &TripleSetSelected, &on);
          }
        }
      }
    } catch (...) {
      // The engine's list belongs to this function and must be freed both here and on the normal
      // way out.
      if (result) ObjectFree(result);
      throw;
    }
    if (result) ObjectFree(result);
    PathTidy(copy, font);
  } else if (!taken.empty()) {
    for (Obj c : taken) {
      if (extrema) ContourAddExtremes(c);
      if (simplify) {
        SimplifyParams params{tolerance, 1};
        Send<sel::PathTripleSegForAll_t>(c, &SegmentSimplify, &params);
      }
      if (!all) {
        uint8_t on = 1;
        Send<sel::PathTripleForAll_t>(c, &TripleSetSelected, &on);
      }
    }
    PathTidy(copy, font);
  }
  Obj cmd = NewCommand(kClass_TDictCmd, manager, kCmdCleanUpPaths);
  try {
    FailFrame frame;
    Send<sel::TDCPutObj_t>(cmd, character, tag::path, 0, copy);
    Send<sel::TDCDictChanged_t>(cmd, character, tag::path);
  } catch (const Failure&) {
    ObjectFree(cmd);
    throw;
  }
  return cmd;
}

// Builds one command that removes the selected points, components, hints and bitmaps. Without
// selected hints this is a single dictionary command. With them it becomes a group whose order
// matters: take the old hints out of the font's statistics, change the dictionary, add the new
// hints, then send a closing change notice.
Obj CharDeleteSelectionCmd(Obj character, bool cut, Obj manager, uint16_t number) {
  if (!character) return nullptr;
  Obj dict = NewCommand(kClass_TDictCmd, manager, number);
  Obj multi = nullptr, part = nullptr;
  try {
    FailFrame frame;
    Obj path = Outline(character);
    PathElementCounts counts;
    if (path) PathListCountElements(path, &counts);
    // Components are counted separately because a selected one need not add any selected points.
    if (path && (CharCountSelectedPoints(character) > 0 || counts.selectedComponents > 0)) {
      Obj outline = PathDeleteSelection(path, cut);
      HeldRef hold(outline);
      Send<sel::TDCPutObj_t>(dict, character, tag::path, 0, outline);
      Send<sel::TDCDictChanged_t>(dict, character, tag::path);
    }
    Obj hints = CharGetHints(character);
    if (hints && CharHintHitTest(character, nullptr, kHintKinds) > 0) {
      Obj fresh = CharHintWithoutSelected(hints);
      HeldRef holdFresh(fresh);
      Send<sel::SetCharHintFlags_t>(fresh, kHintStateEdited);
      Send<sel::TDCPutObj_t>(dict, character, tag::hints, 0, fresh);
      multi = NewCommand(kClass_MultiDoCommand, manager, number);
      part = NewCommand(kClass_TDictCmd, manager, number);
      Send<sel::TDCDoProc_t>(part, character, &StatsOutProc);
      Send<sel::AddCommand_t>(multi, part);
      // The group now holds this part, so the pointer is cleared to keep the handler from freeing
      // it separately.
      part = nullptr;
    }
    if (Obj bits = BitsOf(character)) {
      if (Obj rest = BitsDeleteSelected(bits, true)) {
        HeldRef holdRest(rest);
        Send<sel::TDCPutObj_t>(dict, character, tag::bits, 0, rest);
        Send<sel::TDCDictChanged_t>(dict, character, tag::bits);
      }
    }
    // With no group needed the dictionary command is returned, even when nothing was selected and
    // it is empty.
    if (!multi) return dict;
    Send<sel::AddCommand_t>(multi, dict);
    dict = nullptr;
    part = NewCommand(kClass_TDictCmd, manager, number);
    Send<sel::TDCDoProc_t>(part, character, &StatsInProc);
    Send<sel::AddCommand_t>(multi, part);
    part = NewCommand(kClass_TDictCmd, manager, number);
    Send<sel::TDCDictChanged_t>(part, character, kTagCount);
    Send<sel::AddCommand_t>(multi, part);
    part = nullptr;
  } catch (const Failure&) {
    // A count of 0 means that the group has not taken the command yet, so it must be freed here.
    // If creating the last part fails, for instance, part still points to the statistics command
    // already in the group; its count is above 0 and it is left to go with the group.
    if (part && part->count == 0) ObjectFree(part);
    if (dict && dict->count == 0) ObjectFree(dict);
    if (multi) ObjectFree(multi);
    throw;
  }
  return multi;
}

// ---- per-character operations ----
namespace {
// Stores an outline that was changed in place back under its tag and announces it, so it must be
// called after the change.
void PutOutline(Obj character, Obj outline) {
  TagDictPutObj(character, tag::path, 0, outline);
  Send<sel::TagDictChanged_t>(character, tag::path);
}
bool PutBitsIf(Obj character, bool changed, Obj bits) {
  if (!changed) return false;
  TagDictPutObj(character, tag::bits, 0, bits);
  Send<sel::TagDictChanged_t>(character, tag::bits);
  return true;
}
bool Arrange(Obj character, bool (*onPath)(Obj), bool (*onBits)(Obj)) {
  if (!character) return false;
  bool changed = false;
  if (Obj path = Outline(character); path && onPath(path)) {
    PutOutline(character, path);
    changed = true;
  }
  // Bitmaps are arranged whether or not the outline changed; a shortcut with || would skip them
  // after a change to the outline.
  if (Obj bits = BitsOf(character)) changed |= PutBitsIf(character, onBits(bits), bits);
  return changed;
}
// RoundHalfUp(value / grid) * grid.
Fixed AlignToGrid(Fixed value, double grid) {
  const double v = FixedToDouble(value);
  // Halves go up, also below zero: with a grid of 10, 505 becomes 510 and -505 becomes -500. The
  // clamp keeps the result within the range of a 16.16 number.
  const double r = std::floor(v / grid + 0.5) * grid;
  return DoubleToFixed(std::clamp(r, -32767.0, 32767.0));
}
}  // namespace

bool CharAlignWidthToGrid(Obj character, double grid) {
  // A grid that is not a positive finite length changes nothing.
  if (!character || !(grid > 0) || !std::isfinite(grid)) return false;
  bool changed = false;
  // The two widths are handled separately, and only one that really changes is written and
  // announced.
  for (uint16_t t : {tag::width, tag::vertWidth}) {
    const Fixed old = TagDictGetMReal(character, t);
    const Fixed now = AlignToGrid(old, grid);
    if (now == old) continue;
    TagDictPutMReal(character, t, 0, now);
    Send<sel::TagDictChanged_t>(character, t);
    changed = true;
  }
  return changed;
}

bool CharSnapToGrid(Obj character, const CharGridRecord& grid) {
  Obj path = Outline(character);
  if (!path || !PathSnapToGrid(path, grid.grid, grid.option, grid.all != 0)) return false;
  PutOutline(character, path);
  return true;
}

bool CharCorrectDirection(Obj character, uint32_t flags) {
  Obj path = Outline(character);
  if (!path || !PathCorrectDirections(path, (flags & kCorrectReverse) != 0)) return false;
  PutOutline(character, path);
  return true;
}

bool CharDecompose(Obj character, intptr_t data) {
  Obj path = Outline(character);
  if (!path) return false;
  // The flag is passed by address, so the outline code works on this local variable and the
  // caller's data is not touched.
  bool all = data != 0;
  if (!PathDecomposeComponents(path, &all)) return false;
  TagDictPutObj(character, tag::path, 0, path);
  // Dissolving components also alters which characters this one refers to, so a named notice goes
  // out before the usual one for the outline.
  Send<sel::DictChanged_t>(character, Send<sel::FindMName_t>(kClass_MName, "RefsChanged"));
  Send<sel::TagDictChanged_t>(character, tag::path);
  return true;
}

// In all four operations the outline function's name points the opposite way from the bitmap
// function's. Front for the contours matches back for the bitmaps, so swapping the functions to
// make the names agree would reverse the stacking of the outline.
bool CharSendToBack(Obj character) { return Arrange(character, &PathSelectedToFront, &BitsSendToBack); }
bool CharBringToFront(Obj character) { return Arrange(character, &PathSelectedToBack, &BitsBringToFront); }
bool CharSendBackward(Obj character) { return Arrange(character, &PathSelectedForward, &BitsSendBackward); }
bool CharBringForward(Obj character) { return Arrange(character, &PathSelectedBackward, &BitsBringForward); }

void CharPathForAllTriples(Obj character, uint32_t request, PointEditResult* hit) {
  // Sets the type of points in the outline in place. Unlike the operations that go through
  // PutOutline, it sends no change notice from here.
  if (Obj path = Outline(character)) PathSetPointType(path, request, hit);
}
int32_t CharSelectedContourDirection(Obj character) {
  Obj path = Outline(character);
  // The answer -1 stands for a character without an outline.
  return path ? PathSelectedContourDirection(path) : -1;
}
void CharSetSelectedDirection(Obj character, bool clockwise) {
  if (Obj path = Outline(character)) PathSetSelectedDirection(path, clockwise);
}

}  // namespace kip
