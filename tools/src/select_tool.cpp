// SelectTool: picking, the marquee, moving what was grabbed with the Shift
// constraint, and bending a curve segment through the pointer.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "kip/app/preferences.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/hint_edit.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/path_select.h"
#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/info_view.h"
#include "tool_internal.h"

namespace kip {
namespace tools_detail {
namespace {

// Handles one press, drag and release of the select tool. The press picks in the characters of the
// CharSelection fact and stores the hit, a reference point and perhaps a curve segment in the
// tool's fields; later calls work from those fields, so the press has to come first. Moves update
// the current point and apply the Shift constraint, and the feedback and info methods show the
// pending result without editing the character. The release turns the offset from start to current
// into one command on the hit character, or picks with the marquee if nothing was hit.
int32_t TripleCount(Obj path) {
  return path && ObjectRespondsTo(path, sel::PathCountTriples) ? Send<sel::PathCountTriples_t>(path) : 0;
}

// The hit kind when the press found nothing. SelectEnd and SelectFeedback then treat the drag as a
// marquee.
constexpr int32_t kNothing = -1;

Obj Name(const char* text) {
  // The map is allocated once and not freed, so the cached names stay usable even during static
  // destruction at exit.
  static std::map<std::string, Obj>* kept = new std::map<std::string, Obj>;
  auto it = kept->find(text);
  if (it == kept->end()) it = kept->emplace(text, InternMName(text)).first;
  return it->second;
}

int32_t Flags(Obj t) { return GetField<int32_t>(t->data, kCtlFlags); }
void SetFlags(Obj t, int32_t f) { SetField<int32_t>(t->data, kCtlFlags, f); }
int32_t Kind(Obj t) { return GetField<int32_t>(t->data, kSelHitKind); }
uint16_t Index(Obj t) { return GetField<uint16_t>(t->data, kSelHitIndex); }
uint8_t Part(Obj t) { return GetField<uint8_t>(t->data, kSelHitPart); }
uint8_t HitFlags(Obj t) { return GetField<uint8_t>(t->data, kSelHitFlags); }
Obj HitChar(Obj t) { return GetObjField(t->data, kSelHitChar); }
// Packs the hit for the character calls: index in the low 16 bits, part in bits 16 to 23, flags in
// the top 8. Index 3, part 1 and flags 0x10 give 0x10010003.
uint32_t Word(Obj t) {
  return static_cast<uint32_t>(Index(t)) | (static_cast<uint32_t>(Part(t)) << 16) |
         (static_cast<uint32_t>(HitFlags(t)) << 24);
}
bool Reshaping(Obj t) { return GetField<uint8_t>(t->data, kSelReshape) != 0; }
SegmentPoints Segment(Obj t) {
  SegmentPoints s;
  // The four points sit one after another in the tool's data, 8 bytes apart, in curve order:
  // start, its handle, the end's handle, end.
  for (int i = 0; i < 4; ++i) s.p[i] = GetPoint(t, kSelSegment + 8 * static_cast<size_t>(i));
  return s;
}
void SetSegment(Obj t, const SegmentPoints& s) {
  for (int i = 0; i < 4; ++i) SetPoint(t, kSelSegment + 8 * static_cast<size_t>(i), s.p[i]);
}

// The characters the view edits.
Obj CharSelectionList() {
  // The fact is looked up again on each call, not cached, and one that is missing or not a list
  // gives null. Callers have to test for that.
  Obj list = PeekFact(Name("CharSelection"));
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

// Translates the tool's display flags into pick flags. SelectBegin uses this in full; the marquee
// in SelectEnd builds its own mode from hints and zones only.
uint32_t PickMode(int32_t flags) {
  uint32_t mode = 0;
  if (flags & kSelHints) mode |= kPickHints;
  if (flags & kSelWidth) mode |= kPickWidth;
  if (flags & kSelPreview) mode |= kSelectModeFill;
  if (flags & kSelZones) mode |= kPickZones;
  if (flags & kSelVertLines) mode |= kPickVertLines;
  return mode;
}

// Resets the 14-byte record that SelectFeedback hands to CharDrawMoved. SelectBegin does this for
// each press, so values from one drag do not reach the next.
void ResetFeedback(Obj t) {
  SetField<int32_t>(t->data, kSelFeedback, 0);
  SetField<int16_t>(t->data, kSelFeedback + 4, -1);
  SetField<int32_t>(t->data, kSelFeedback + 6, 0);
  SetField<int16_t>(t->data, kSelFeedback + 10, -1);
  SetField<uint8_t>(t->data, kSelFeedback + 12, 0);
  SetField<uint8_t>(t->data, kSelFeedback + 13, 1);
}

double D(Fixed f) { return FixedToDouble(f); }
Fixed F(double d) {
  if (!std::isfinite(d)) return 0;
  return DoubleToFixed(std::clamp(d, -32767.0, 32767.0));
}

// The command number of a move by the kind grabbed.
uint16_t MoveNumber(int32_t kind) {
  // Kinds not listed here, the plain selection key among them unless it equals a listed one, fall
  // through to the general move.
  if (kind == LayerBasePoint()) return kCmdMoveBasePoint;
  if (kind == LayerWidth()) return kCmdMoveWidth;
  if (kind == LayerVertOrigin() || kind == LayerVertWidth()) return kCmdVerticalMetrics;
  if (kind == LayerGuidelines()) return kCmdMoveGuideline;
  if (kind == LayerHints()) return kCmdMoveHint;
  return kCmdMove;
}

// Performs a command on the glyph's own history; a failure frees it.
void Perform(Obj context, Obj command, Obj ch) {
  if (!command) return;
  // Without a context there is no history to hand the command to, so it is freed here.
  if (!context) {
    Send<sel::Free_t>(command);
    return;
  }
  // Held across the perform: the history takes its own reference, and a
  // failing perform leaves the command to this one.
  HeldRef hold(command);
  ViewPerformCharCommand(context, command, ch);
}

// Marks the tool as dragging, then with Shift held replaces the current point by a constrained
// one. The marquee is not constrained. SelectBegin ends with this call as well, so the dragging
// flag is set before the first move.
void Constrain(Obj t) {
  SetFlags(t, Flags(t) | kSelDragging);
  if (Kind(t) == kNothing || !(ToolModifiers(t) & kModShift)) return;
  const FixPoint ref = GetPoint(t, kSelReference), start = GetPoint(t, kToolStart);
  FixPoint cur = GetPoint(t, kToolCurrent);
  const bool alt = (ToolModifiers(t) & kModAlt) != 0;
  const bool boxHandle = (Index(t) & 0x8000) != 0;
  // Index bit 0x8000 marks a box handle. Box handles move proportionally with Shift alone and by
  // 45 degree steps with Alt added; for other hits it is the other way round.
  if (alt != boxHandle) {
    // Proportional: onto the line from the reference through the start, at
    // the pointer's distance, on the pointer's side.
    const double ux = D(start.x) - D(ref.x), uy = D(start.y) - D(ref.y);
    const double len = std::hypot(ux, uy);
    // If the start lies on the reference there is no direction to follow, and the current point
    // stays unconstrained.
    if (len <= 0) return;
    const double px = D(cur.x) - D(ref.x), py = D(cur.y) - D(ref.y);
    const double dist = std::hypot(px, py);
    // The pointer's distance is kept, not its projection. With the reference at (0,0), the start
    // at (3,4) and the pointer at (10,0), the result is (6,8); a pointer at (-10,0) gives (-6,-8).
    const double side = (px * ux + py * uy) < 0 ? -1.0 : 1.0;
    cur = FixPoint{F(D(ref.x) + side * dist * ux / len), F(D(ref.y) + side * dist * uy / len)};
  } else {
    cur = ConstrainTo45(ref, cur);
  }
  // The pointer's own position is overwritten, so feedback, info and SelectEnd see the same
  // constrained point.
  SetPoint(t, kToolCurrent, cur);
}

// ---- picking ----
bool PickEach(Obj list, const FixRect& rect, uint32_t options, int32_t code, uint32_t mode, Obj* hit,
              PointEditResult* result) {
  // The first character in list order that reports a hit wins and later ones are not asked. On a
  // miss, hit and result are left as they were.
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj ch = MListAt(list, i);
    if (!ch) continue;
    PointEditResult r;
    if (CharPick(ch, rect, options, code, mode, &r)) {
      *hit = ch;
      *result = r;
      return true;
    }
  }
  return false;
}

// Puts the tool in the state of a press on empty space, with the reference at the given point. The
// stored segment is left alone, which does no harm because the reshape flag is cleared.
void SetNothing(Obj t, const FixPoint& at) {
  SetField<int32_t>(t->data, kSelHitKind, kNothing);
  SetField<uint16_t>(t->data, kSelHitIndex, 0);
  SetField<uint8_t>(t->data, kSelHitPart, 0);
  SetField<uint8_t>(t->data, kSelHitFlags, 0);
  SetObjField(t->data, kSelHitChar, nullptr);
  SetPoint(t, kSelReference, at);
  SetField<uint8_t>(t->data, kSelReshape, 0);
}

// Declared early because SelectBegin runs the release itself for an Alt-click on a guideline.
int32_t SelectEnd(Obj t, Obj context);

void SelectBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // The base class goes first: on the paths that do not reposition the start, the code below reads
  // kToolStart without having set it.
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  const FixPoint at{x, y};
  FixPoint tol{kFixedOne, kFixedOne};
  ViewPickToleranceXY(&tol);
  FixRect rect;
  // The pick area is the click point widened by the tolerance on each axis. The arithmetic
  // saturates, so a click near the edge of the Fixed range cannot wrap round.
  FixRectSetFromPoints(&rect, FixedSubSat(x, tol.x), FixedSubSat(y, tol.y), FixedAddSat(x, tol.x),
                       FixedAddSat(y, tol.y));
  SetFlags(t, Flags(t) & ~kSelDragging);
  SetNothing(t, at);
  SetField<uint8_t>(t->data, kSelDeselected, 0);
  const int32_t mods = ToolModifiers(t);
  const bool shift = (mods & kModShift) != 0, alt = (mods & kModAlt) != 0;
  // A plain click picks with code 6, a Shift-click with 3 and a multiple click with 4. Toggling
  // applies to single Shift-clicks only, so a Shift-double-click does not toggle.
  const int32_t code = clicks < 2 ? (shift ? 3 : 6) : 4;
  const uint32_t options = shift && clicks < 2 ? kSelectToggle : 0;
  const uint32_t mode = PickMode(Flags(t));
  Obj list = CharSelectionList();
  Obj hit = nullptr;
  PointEditResult r;
  bool found = false;
  bool deselected = false;
  if (list) {
    found = PickEach(list, rect, options, code, mode, &hit, &r);
    // Only a plain single click gets a second try. Each character is first called with code 0 and
    // its result ignored, then the list is picked again with code 3. The press counts as a
    // deselection whether or not that second pick hits.
    if (!found && code == 6) {
      for (int32_t i = 0; i < MListSize(list); ++i)
        if (Obj ch = MListAt(list, i)) {
          PointEditResult none;
          CharPick(ch, rect, 0, 0, mode, &none);
        }
      found = PickEach(list, rect, 0, 3, mode, &hit, &r);
      deselected = true;
    }
  }
  // Alt-click on a guideline: the guideline goes to the origin (and so is
  // deleted) as one command.
  if (found && alt && r.key == LayerGuidelines()) {
    // Setting the start to the guideline's position and the current point to the origin makes
    // SelectEnd build the translation back to zero: from (120,0) it is (-120,0). A guideline
    // already at the origin gives no offset and so no command.
    FixPoint pos{0, 0}, pt{0, 0};
    CharSelectionPosition(hit, r.key, SelectionWord(r), &pos, &pt, nullptr);
    SetObjField(t->data, kSelHitChar, hit);
    SetField<int32_t>(t->data, kSelHitKind, r.key);
    SetField<uint16_t>(t->data, kSelHitIndex, r.index);
    SetField<uint8_t>(t->data, kSelHitPart, r.code);
    SetField<uint8_t>(t->data, kSelHitFlags, r.flag);
    SetPoint(t, kToolStart, pos);
    SetPoint(t, kSelReference, pos);
    SetPoint(t, kToolPrevious, FixPoint{0, 0});
    SetPoint(t, kToolCurrent, FixPoint{0, 0});
    SelectEnd(t, context);
    // The command is already done, so the tool returns to an empty press at the click point.
    // Otherwise the coming release would move the same guideline again.
    SetNothing(t, at);
    SetPoint(t, kToolStart, at);
    SetPoint(t, kToolPrevious, at);
    SetPoint(t, kToolCurrent, at);
    ResetFeedback(t);
    return;
  }
  if (found) {
    // A click on a curve segment bends it when (preference 8 is 2) differs
    // from Alt being held.
    bool reshape = false;
    SegmentPoints seg{};
    if ((r.flag & 0x10) && r.key == kKeySelection) {
      // Setting 2 bends without Alt and moves with it; with another setting Alt is what turns
      // bending on.
      reshape = (PrefGetValue(8) == 2) != alt;
      Obj path = TagDictGet(hit, tag::path);
      // A missing path, or an index past its triples, falls back to an ordinary move. TripleCount
      // gives 0 for an object that does not answer the message.
      if (reshape && path && r.index < TripleCount(path)) {
        PathTriple a, b;
        Send<sel::PathGetTriple_t>(path, r.index, &a);
        const int32_t next = Send<sel::PathNextConnectedTriple_t>(path, r.index, +1, &b);
        // A negative result means no connected point follows, so there is no segment to bend.
        if (next < 0) {
          reshape = false;
        } else {
          seg.p[0] = FixPoint{a.anchor.x, a.anchor.y};
          seg.p[1] = FixPoint{a.out.x, a.out.y};
          seg.p[2] = FixPoint{b.in.x, b.in.y};
          seg.p[3] = FixPoint{b.anchor.x, b.anchor.y};
          // The two axis tolerances are joined into one distance, so 3 and 4 give 5. It is stored
          // because ReshapedPath has to repeat the search with the same limit.
          const Fixed tolerance = F(std::hypot(D(tol.x), D(tol.y)));
          SetField<Fixed>(t->data, kSelTolerance, tolerance);
          double tt = 0;
          FixPoint on;
          Fixed dist = 0;
          reshape = SegmentNearestPoint(seg, at, tolerance, &tt, &on, &dist);
          SetField<Fixed>(t->data, kSelGrabT, F(tt));
        }
      } else {
        reshape = false;
      }
    }
    // Both points start at the click, so they hold usable values even if the position call does
    // not fill them in.
    FixPoint pos = at, pt = at;
    const bool positioned = CharSelectionPosition(hit, r.key, SelectionWord(r), &pos, &pt, nullptr);
    SetField<uint16_t>(t->data, kSelCount, static_cast<uint16_t>(CharGetSelectionBounds(hit, nullptr, 0x1FF)));
    SetObjField(t->data, kSelHitChar, hit);
    if (reshape) {
      SetSegment(t, seg);
      SetField<uint8_t>(t->data, kSelReshape, 1);
    }
    // A move starts from the point the character reports rather than from the click, so a click
    // slightly off the element adds no offset. A reshape keeps the click as its start, because
    // ReshapedPath looks up the grabbed curve point from it.
    if (positioned && !reshape) {
      SetPoint(t, kSelReference, pos);
      SetPoint(t, kToolStart, pt);
      SetPoint(t, kToolPrevious, pt);
      SetPoint(t, kToolCurrent, pt);
    } else {
      SetPoint(t, kSelReference, GetPoint(t, kToolStart));
    }
    // With this flag the hit is stored as the plain selection with index and part 0, not as the
    // element under the pointer. The packed word is then 0, or 0x02000000 when kSelShowPoints is
    // off.
    if ((r.flag & 0x04) && !reshape) {
      SetField<int32_t>(t->data, kSelHitKind, kKeySelection);
      SetField<uint16_t>(t->data, kSelHitIndex, 0);
      SetField<uint8_t>(t->data, kSelHitPart, 0);
      SetField<uint8_t>(t->data, kSelHitFlags, (Flags(t) & kSelShowPoints) ? 0 : 2);
    } else {
      SetField<int32_t>(t->data, kSelHitKind, r.key);
      SetField<uint16_t>(t->data, kSelHitIndex, r.index);
      SetField<uint8_t>(t->data, kSelHitPart, r.code);
      SetField<uint8_t>(t->data, kSelHitFlags, r.flag);
    }
  } else {
    deselected = true;
  }
  SetField<uint8_t>(t->data, kSelDeselected, deselected ? 1 : 0);
  ResetFeedback(t);
  if (deselected && context) {
    // A deselection hands the context a fresh (5, -5) offset with a zero flag, and SelectEnd joins
    // moves only to a transform whose flag is set. This x is the transform and hides the
    // coordinate parameter.
    Obj x = ObjectRetain(Send<sel::NewXform_t>(kClass_Xform, nullptr));
    Matrix m;
    MatrixSetTranslate(&m, 5 * kFixedOne, -5 * kFixedOne);
    Send<sel::XformSetMatrix_t>(x, &m);
    uint8_t flag = 0;
    // A failure here is caught and dropped, so the click still completes and the release below
    // still runs.
    CatchFailure([&] { Send<sel::DMGetSetXForm_t>(context, &x, &flag, false); });
    ObjectRelease(x);
  }
  Constrain(t);
}

void SelectMoved(Obj t, Fixed x, Fixed y, Obj context) {
  // The base method has to run before Constrain, which rewrites the current point.
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  Constrain(t);
}

// The reshaped outline of the hit character, or null when the grab point
// is not within the tolerance of the stored segment.
Obj ReshapedPath(Obj t, SegmentPoints* out) {
  // Each call starts from the segment stored at the press, not from the last reshaped one, so a
  // long drag does not build up rounding or distortion. The points are written to out only when
  // the result is not null.
  const SegmentPoints seg = Segment(t);
  const FixPoint start = GetPoint(t, kToolStart), cur = GetPoint(t, kToolCurrent);
  double tt = 0;
  FixPoint grab;
  Fixed dist = 0;
  if (!SegmentNearestPoint(seg, start, GetField<Fixed>(t->data, kSelTolerance), &tt, &grab, &dist)) return nullptr;
  *out = ReshapeSegment(seg, tt, grab, cur);
  return HitChar(t);
}

// Builds the reshape as a dictionary command holding an edited copy of the path; the character's
// own path is not written here. Returns null when there is nothing to reshape, which Perform
// accepts.
Obj ReshapeCommand(Obj t, Obj context, uint16_t number) {
  SegmentPoints ns;
  Obj ch = ReshapedPath(t, &ns);
  if (!ch) return nullptr;
  Obj path = TagDictGet(ch, tag::path);
  if (!path) return nullptr;
  Obj command = Send<sel::NewCommand_t>(kClass_TDictCmd, context, number);
  Obj clone = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    clone = Send<sel::Clone_t>(path);
    const int32_t i = Index(t);
    PathTriple a, b;
    Send<sel::PathGetTriple_t>(clone, i, &a);
    const int32_t next = Send<sel::PathNextConnectedTriple_t>(clone, i, +1, &b);
    // Code 0 serves as a quiet way out of the block: the handler below cleans up and returns null
    // for it, while other codes are raised again.
    if (next < 0) RaiseFailure(0, 0);
    // The handle on the far side of the anchor shifts by the same amount as the anchor, so the
    // neighbouring segment keeps its handle offset. The shift matters mainly when the grab was
    // close enough to an end for ReshapeSegment to move that end.
    const Fixed ax = ns.p[0].x - a.anchor.x, ay = ns.p[0].y - a.anchor.y;
    a.in.x += ax;
    a.in.y += ay;
    a.anchor.x = ns.p[0].x;
    a.anchor.y = ns.p[0].y;
    a.out.x = ns.p[1].x;
    a.out.y = ns.p[1].y;
    // Clears bits 1 to 4 of the anchor's flags and keeps the rest; the other end gets the same
    // treatment.
    a.anchor.flags &= static_cast<uint16_t>(~0x1E);
    Send<sel::PathSetTriple_t>(clone, i, &a);
    // Read again after the first triple is stored, so the second edit starts from what the clone
    // holds now.
    Send<sel::PathGetTriple_t>(clone, next, &b);
    const Fixed bx = ns.p[3].x - b.anchor.x, by = ns.p[3].y - b.anchor.y;
    b.out.x += bx;
    b.out.y += by;
    b.in.x = ns.p[2].x;
    b.in.y = ns.p[2].y;
    b.anchor.x = ns.p[3].x;
    b.anchor.y = ns.p[3].y;
    b.anchor.flags &= static_cast<uint16_t>(~0x1E);
    Send<sel::PathSetTriple_t>(clone, next, &b);
    PathTidy(clone, TagDictGet(ch, tag::font));
    Send<sel::TDCPutObj_t>(command, ch, tag::path, 0, clone);
    // Once the command has the clone, clearing the pointer keeps the failure path from disposing
    // of it a second time if the next call fails.
    clone = nullptr;  // the command holds it
    Send<sel::TDCDictChanged_t>(command, ch, 126);
  });
  if (f.failed) {
    if (clone) ObjectRelease(ObjectRetain(clone));
    Send<sel::Free_t>(command);
    if (f.code == 0) return nullptr;
    RaiseFailure(f.code, f.value);
  }
  return command;
}

// Finishes the drag in one of three ways: an edit command if the hit moved, a direction change for
// an unmoved click on a hint with the flip flag, or a marquee pick if nothing was hit. Returns 0
// in each case.
int32_t SelectEnd(Obj t, Obj context) {
  const int32_t kind = Kind(t);
  const FixPoint start = GetPoint(t, kToolStart), cur = GetPoint(t, kToolCurrent);
  Obj ch = HitChar(t);
  // Compared exactly, after the constraint, so a drag that is constrained back to its start makes
  // no move command.
  const bool moved = start.x != cur.x || start.y != cur.y;
  if (kind != kNothing && ch) {
    if (moved) {
      const uint16_t number = MoveNumber(kind);
      Obj command = nullptr;
      Matrix m;
      MatrixSetTranslate(&m, FixedSubSat(cur.x, start.x), FixedSubSat(cur.y, start.y));
      if (Reshaping(t)) {
        command = ReshapeCommand(t, context, number);
      } else {
        command = CharApplyEdit(ch, nullptr, kind, Word(t), m, ViewPickTolerance(true), context, nullptr, number);
      }
      Perform(context, command, ch);
      if (command && !Reshaping(t) && context) {
        // Right after a Duplicate or Clone the move joins the duplicate
        // offset, so the next Duplicate repeats it.
        Obj x = nullptr;
        uint8_t flag = 0;
        Send<sel::DMGetSetXForm_t>(context, &x, &flag, true);
        // The joining happens after the move has been performed, and only when the stored flag is
        // set. A stored offset of (5, -5) joined with a drag of (20, 0) becomes (25, -5). Reshapes
        // are left out because they are not translations.
        if (x && flag) {
          Matrix xm;
          Send<sel::XformGetMatrix_t>(x, &xm);
          MatrixConcat(m, &xm);
          Send<sel::XformSetMatrix_t>(x, &xm);
        }
      }
    } else if (kind == LayerHints() && HitFlags(t) == kPickFlagFlipStem) {
      // The matrix is the identity because nothing moves; the flip flag in the packed word and the
      // command number carry the request.
      Obj command = CharApplyEdit(ch, nullptr, kind, Word(t), MatrixFixedIdentity(), ViewPickTolerance(true),
                                  context, nullptr, kCmdHintDirection);
      Perform(context, command, ch);
    }
    return 0;
  }
  if (kind == kNothing) {
    Obj list = CharSelectionList();
    if (!list) return 0;
    FixRect rect;
    // The marquee runs from the press to the release in whichever direction it was dragged. It is
    // applied even for a click without movement, where the rectangle has no area.
    FixRectSetFromPoints(&rect, start.x, start.y, cur.x, cur.y);
    uint32_t mode = 0;
    if (Flags(t) & kSelHints) mode |= kPickHints;
    if (Flags(t) & kSelZones) mode |= kPickZones;
    const uint32_t options = (ToolModifiers(t) & kModShift) ? kSelectToggle : 0;
    // Unlike PickEach, this does not stop at the first hit: each character in the list gets its
    // own pick with code 5.
    for (int32_t i = 0; i < MListSize(list); ++i)
      if (Obj c = MListAt(list, i)) {
        PointEditResult r;
        CharPick(c, rect, options, 5, mode, &r);
      }
  }
  return 0;
}

// ---- feedback ----
void SelectFeedback(Obj t, Obj, bool direct, FixRect* out) {
  // Collects the area touched by the drawing and gives it to the caller through out, if out is not
  // null. It stays empty when nothing is drawn.
  FixRect result = kFixRectEmpty;
  const int32_t kind = Kind(t);
  const FixPoint start = GetPoint(t, kToolStart), cur = GetPoint(t, kToolCurrent);
  if (kind == kNothing) {
    FixRect rect;
    FixRectSetFromPoints(&rect, start.x, start.y, cur.x, cur.y);
    // Each character draws its own part of the marquee preview, with the same Shift toggle that
    // SelectEnd will use.
    if (Obj list = CharSelectionList())
      for (int32_t i = 0; i < MListSize(list); ++i)
        if (Obj c = MListAt(list, i)) {
          FixRect b = kFixRectEmpty;
          CharDrawInRect(c, rect, (ToolModifiers(t) & kModShift) ? kSelectToggle : 0, direct, &b);
          FixRectUnion(result, b, &result);
        }
    PortSave();
    const CaughtFailure f = CatchFailure([&] {
      PortSetForeGray(0x8000);
      PortSetLineWidth(0);
      PortNewPath();
      PortMoveTo(rect.left, rect.bottom);
      PortLineTo(rect.right, rect.bottom);
      PortLineTo(rect.right, rect.top);
      PortLineTo(rect.left, rect.top);
      PortClosePath();
      PortStroke();
    });
    // The port is restored before a failure is raised again, so an error while drawing does not
    // leave a changed gray or line width behind.
    PortRestore();
    if (f.failed) RaiseFailure(f.code, f.value);
    FixRect frame = rect;
    RectOutsetHandle(&frame);
    FixRectUnion(result, frame, &result);
  } else if (!(Flags(t) & kSelDragging) || (start.x == cur.x && start.y == cur.y && !Reshaping(t))) {
    // Before a drag, or with the pointer still at the start, there is no offset to show. A reshape
    // is exempt and draws even without movement.
    result = kFixRectEmpty;
  } else if (Reshaping(t)) {
    SegmentPoints ns;
    if (ReshapedPath(t, &ns)) {
      PortSave();
      const CaughtFailure f = CatchFailure([&] {
        PortSetLineWidth(0);
        PortSetForeGray(PrefGetValue(28) ? 0x8000 : 0);
        PortNewPath();
        PortMoveTo(ns.p[0].x, ns.p[0].y);
        PortCurveTo(ns.p[1].x, ns.p[1].y, ns.p[2].x, ns.p[2].y, ns.p[3].x, ns.p[3].y);
        PortStroke();
        // This preference bit adds the lines from the end points to their handles; the markers
        // below are drawn regardless.
        if (PrefGetValue(9) & 0x02) {
          DrawHaloLine(ns.p[0].x, ns.p[0].y, ns.p[1].x, ns.p[1].y, direct);
          DrawHaloLine(ns.p[3].x, ns.p[3].y, ns.p[2].x, ns.p[2].y, direct);
        }
        DrawPointMarker(2, ns.p[0].x, ns.p[0].y, direct);
        DrawPointMarker(2, ns.p[3].x, ns.p[3].y, direct);
        DrawPointMarker(6, ns.p[1].x, ns.p[1].y, direct);
        DrawPointMarker(6, ns.p[2].x, ns.p[2].y, direct);
      });
      PortRestore();
      if (f.failed) RaiseFailure(f.code, f.value);
      // A Bezier curve stays inside the hull of its control points, so a box round the old and new
      // points covers both curves and their handles. The negative inset then widens it by one unit
      // on each side.
      const SegmentPoints old = Segment(t);
      for (const SegmentPoints* s : {&old, static_cast<const SegmentPoints*>(&ns)})
        for (const FixPoint& p : s->p) FixRectExtendPoint(&result, p.x, p.y);
      FixRectInset(&result, -kFixedOne, -kFixedOne);
    }
  } else if (Obj ch = HitChar(t)) {
    Matrix m;
    MatrixSetTranslate(&m, FixedSubSat(cur.x, start.x), FixedSubSat(cur.y, start.y));
    // The feedback record belongs to the tool and is passed by address, so it lasts from one
    // feedback call to the next until the next press resets it.
    CharDrawMoved(ch, kind, Word(t), m, direct, &result, t->data + kSelFeedback);
  }
  if (out) *out = result;
}

// The information bar during and after a selection-tool drag: the
// position at rest; the marquee's size; a box handle's centre and scale;
// the distance along the one axis a metric line or guide moves; else the
// distance and angle from the reference point.
bool IsFact(Obj fact, const char* name) {
  // Facts are compared by object identity, not by text. A null fact matches no name, whatever the
  // lookup returns.
  return fact && fact == Send<sel::FindMName_t>(kClass_MName, name);
}
Fixed ScaleOf(Fixed current, Fixed start, Fixed reference) {
  // Works in doubles because the difference of two Fixed values can overflow. With the reference
  // at 100, the start at 200 and the current point at 250 the result is 1.5 in Fixed, 98304. A
  // start on the reference gives a scale of 1 instead of a division by zero.
  const double d = static_cast<double>(start) - reference;
  if (d == 0) return kFixedOne;
  const double s = (static_cast<double>(current) - reference) / d * 65536.0;
  return static_cast<Fixed>(std::clamp(s, -2147483647.0, 2147483647.0));
}
void SelectInfo(Obj t, Obj info, Obj fact) {
  if (!info) return;
  const FixPoint cur = GetPoint(t, kToolCurrent), start = GetPoint(t, kToolStart);
  const FixPoint ref = GetPoint(t, kSelReference);
  if (IsFact(fact, "TrackUp") || IsFact(fact, "TrackEnd") || !(Flags(t) & kSelDragging)) {
    Send<sel::TIShowPosition_t>(info, cur.x, cur.y);
    return;
  }
  const int32_t kind = Kind(t);
  if (kind == kNothing) {
    Send<sel::TIShowPositionSize_t>(info, cur.x, cur.y, FixedSubSat(cur.x, start.x), FixedSubSat(cur.y, start.y));
  } else if (Index(t) & 0x8000) {
    Send<sel::TIShowCenterScale_t>(info, ref.x, ref.y, cur.x, cur.y, ScaleOf(cur.x, start.x, ref.x),
                                   ScaleOf(cur.y, start.y, ref.y), false);
  } else if (kind == LayerWidth() || kind == LayerGuidelines() || kind == LayerVertOrigin() ||
             kind == LayerVertWidth()) {
    // The measuring point takes the pointer's coordinate on the axis that does not count, which
    // leaves a distance along the other. For a width line with reference (0,0) and pointer
    // (510,30) it becomes (0,30), and the distance is 510.
    FixPoint other = ref;
    bool horizontal = kind == LayerWidth(), both = false;
    if (kind == LayerGuidelines()) {
      // Indexes 255 and 254 fix the axis outright. For other guidelines a zero x in both reference
      // and start means y is measured, a zero y in both means x is; if neither holds, the full
      // distance from the reference is shown.
      const uint16_t index = Index(t);
      if (index == 255) horizontal = false;
      else if (index == 254) horizontal = true;
      else if (ref.x == 0 && start.x == 0) horizontal = false;
      else if (ref.y == 0 && start.y == 0) horizontal = true;
      else both = true;
    }
    if (!both) {
      if (horizontal) other.y = cur.y;
      else other.x = cur.x;
    }
    Send<sel::TIShowPositionDist_t>(info, cur.x, cur.y, other.x, other.y);
  } else {
    Send<sel::TIShowPositionDistAngle_t>(info, cur.x, cur.y, ref.x, ref.y);
  }
}

bool SelectDrawsHandles(Obj t) { return Kind(t) == kNothing || (Flags(t) & kSelDragging) != 0; }

}  // namespace

// Begin and moved call the ControlTool method themselves before adding their own work; the other
// four overrides do not call it.
void InstallSelectTool() {
  const ClassIndex c = kClass_SelectTool;
  SetMethod<sel::ToolBegin_t>(c, &SelectBegin);
  SetMethod<sel::ToolMoved_t>(c, &SelectMoved);
  SetMethod<sel::ToolEnd_t>(c, &SelectEnd);
  SetMethod<sel::ToolGrafFeedback_t>(c, &SelectFeedback);
  SetMethod<sel::ToolDrawsHandles_t>(c, &SelectDrawsHandles);
  SetMethod<sel::ToolInfoFeedback_t>(c, &SelectInfo);
}

}  // namespace tools_detail

using namespace tools_detail;

// Copies the tool's fields for outside readers. The segment is written only when a reshape begins
// and the count only when a press hits, so both can date from an earlier press; check reshaping
// before using the segment. The character pointer is passed on without taking a reference.
SelectToolState SelectToolGetState(Obj t) {
  SelectToolState s;
  s.reference = GetPoint(t, kSelReference);
  s.hitChar = HitChar(t);
  s.hitKind = Kind(t);
  s.hitIndex = Index(t);
  s.hitPart = Part(t);
  s.hitFlags = HitFlags(t);
  const SegmentPoints seg = Segment(t);
  for (int i = 0; i < 4; ++i) s.segment[i] = seg.p[i];
  s.selectionCount = GetField<uint16_t>(t->data, kSelCount);
  s.reshaping = Reshaping(t);
  s.deselected = GetField<uint8_t>(t->data, kSelDeselected) != 0;
  return s;
}

FixPoint ConstrainTo45(const FixPoint& ref, const FixPoint& p) {
  // Widened to 64 bits because the difference of two Fixed values, and the product in limit, can
  // exceed 32.
  const int64_t dx = int64_t{p.x} - ref.x, dy = int64_t{p.y} - ref.y;
  const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  // 25080/65536 of the larger offset.
  auto limit = [](int64_t v) { return (v * 25080) >> 16; };
  FixPoint out = p;
  // The larger offset is kept and the smaller is either dropped or made equal to it, with its own
  // sign. The switch comes at about 0.383 of the larger: an offset of (100,30) becomes (100,0),
  // and (100,50) becomes (100,100).
  if (ay < ax) {
    if (ay > limit(ax))
      out.y = static_cast<Fixed>(ref.y + (dy < 0 ? -ax : ax));
    else
      out.y = ref.y;
  } else {
    if (ax > limit(ay))
      out.x = static_cast<Fixed>(ref.x + (dx < 0 ? -ay : ay));
    else
      out.x = ref.x;
  }
  return out;
}

}  // namespace kip
