// The bitmap palette's tools: pencil, eraser, line, marquee, move,
// measuring, magnifier and hand.  Each drag works on the strike character
// of the bitmap window; the painting tools draw into a working copy that
// the editing view shows, and hand it to the character at the release as
// one command on the character's own history.
#include "kip/bitmaps/bitmap_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "bitmap_window_internal.h"
#include "kip/bitmaps/bitmap_select.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/value_commands.h"
#include "kip/platform/application.h"
#include "kip/platform/cursor.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/tag_dict.h"
#include "kip/tools/construction.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/info_view.h"
#include "kip/views/tool_protocol.h"

namespace kip {

using namespace bmwin;

namespace {

// MagnifyTool's zoom-in byte.
constexpr size_t kMagZoomIn = 46;

// The numbers under which MakeBitmapTools registers the tools. The two marquee numbers share one
// class and differ in the cursor; the two zoom numbers share one class and differ in the cursor
// and the zoom byte.
constexpr int32_t kIdLine = 128, kIdPencil = 129, kIdEraser = 130, kIdMarquee = 131, kIdMarqueeMove = 132,
                  kIdTranspose = 133, kIdRuler = 134, kIdZoomIn = 135, kIdHand = 136, kIdZoomOut = 1135;

// ---- one drag's state, kept beside the tool ----
struct Drag {
  Obj glyph = nullptr;    // retained
  Obj work = nullptr;     // the working copy (retained)
  Obj base = nullptr;     // the line tool's copy before the segment (retained)
  Obj paste = nullptr;    // the floating pixels taken off the glyph (retained)
  Obj lifted = nullptr;   // marquee: the moving pixels (retained)
  Obj newBits = nullptr;  // marquee: the bits under them (retained)
  Obj movingPaste = nullptr;  // marquee mode 2: the paste left on the glyph and moved (retained)
  FixRect area = kFixRectEmpty;  // inclusive pixels
  // CommonEnd performs a command only when this is set; otherwise the release leaves the character
  // as it was before the press.
  bool changed = false;
  // Cleared by Reset. The painting and marquee handlers return at once while it is false, so a
  // press without an edited character makes the whole drag do nothing.
  bool active = false;
  FixPoint start{0, 0}, last{0, 0};  // whole pixels
  // Kept because pressing or letting go of a modifier can change the result while the pointer
  // stays on the same pixel.
  int32_t lastMods = -1;
  // Ink or erase, chosen once at the press from the pixel found there and used for the whole drag.
  int32_t pen = kBitmapModeInk;
  // 0 for nothing to drag, 1 for selected pixels lifted off the bits, 2 for the existing paste
  // being moved, 3 for a new selection rectangle.
  int32_t mode = 0;                           // marquee
  FixRect moving = kFixRectEmpty;             // marquee: where the moving pixels stand
  FixRect pasteStart = kFixRectEmpty;         // marquee: the paste's bounds at the press
  FixRect imageBox = kFixRectEmpty;           // move tool
  bool segment = false;                       // line: a clipped segment exists
  // The ends after clipping; they mean something only while segment is true.
  FixPoint segA{0, 0}, segC{0, 0};
  FixPoint anchor{0, 0};                      // hand: the point of the last scroll
  // Reset leaves this alone, so the last measurement can still be read after the release;
  // RulerBegin clears it itself.
  BMRulerState ruler;
};

// Keyed by the tool's address, so FreeTool must erase the entry before the address can serve
// another tool. References to entries stay valid when others are added, which the handlers rely on
// when they hold one through a drag.
std::unordered_map<const ObjectRec*, Drag>& Drags() {
  static std::unordered_map<const ObjectRec*, Drag> drags;
  return drags;
}
// Makes an idle entry at a tool's first use, so the handlers never have to test for a missing one.
Drag& D(Obj t) { return Drags()[t]; }

// The field is emptied before the release, so code that runs during the release cannot find the
// old pointer in it.
void Let(Obj& o) {
  Obj old = o;
  o = nullptr;
  ObjectRelease(old);
}
// Releases the held objects without putting anything back. When floating pixels were taken off the
// glyph, PutPasteBack has to run first, or they are lost to the character.
void Reset(Drag& d) {
  for (Obj* o : {&d.work, &d.base, &d.paste, &d.lifted, &d.newBits, &d.movingPaste, &d.glyph}) Let(*o);
  d.changed = false;
  d.active = false;
  d.segment = false;
  d.mode = 0;
  d.lastMods = -1;
  d.pen = kBitmapModeInk;
  d.moving = d.pasteStart = d.imageBox = kFixRectEmpty;
  d.area = kFixRectEmpty;
}

// Masking the fraction rounds down on both sides of zero: 2.75 becomes 2 and -0.25 becomes -1, so
// cells left of the origin are found like those right of it.
Fixed Whole(Fixed v) { return v & ~(kFixedOne - 1); }
bool Same(const FixPoint& a, const FixPoint& b) { return a.x == b.x && a.y == b.y; }
// Both ends count as inside, since areas are inclusive pixels, and an empty area holds no point.
bool InArea(const FixRect& a, const FixPoint& p) {
  return !BitmapRectEmpty(a) && p.x >= a.left && p.x <= a.right && p.y >= a.bottom && p.y <= a.top;
}
FixRect Offset(const FixRect& r, Fixed dx, Fixed dy) {
  // Added in 64 bits and then clamped, so a far drag stops at the coordinate limit where a 32-bit
  // sum would wrap to the other side.
  auto add = [](Fixed a, Fixed b) {
    return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} + b, -32767 * int64_t{kFixedOne}, 32767 * int64_t{kFixedOne}));
  };
  return FixRect{add(r.left, dx), add(r.bottom, dy), add(r.right, dx), add(r.top, dy)};
}
bool Intersect(const FixRect& a, const FixRect& b, FixRect* out) {
  // Built in a local first, so out may be one of the inputs, as in MarqueeFeedback. It is written
  // only when the result is true.
  const FixRect r{std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
                  std::min(a.top, b.top)};
  if (BitmapRectEmpty(a) || BitmapRectEmpty(b) || BitmapRectEmpty(r)) return false;
  *out = r;
  return true;
}

Obj KeyView() { return MDictGet(AppBaseBlackBoard(), NameOf("KeyView")); }
// Null also when the key view is of another kind; Show and UpdateKeyView then do nothing and the
// drag goes on without a display.
Obj BitmapKeyView() {
  Obj v = KeyView();
  return v && ObjectIsKindOf(v, kClass_BitmapView) ? v : nullptr;
}

// The character being edited: the fact, else the key bitmap view's own.
Obj EditedGlyph() {
  Obj c = PeekFact(NameOf("BMCharSelection"));
  if (c && ObjectIsKindOf(c, kClass_GenericCharacter)) return c;
  Obj v = BitmapKeyView();
  Obj w = v ? BMWinOfView(v) : nullptr;
  return w ? BMWinBitmapChar(w) : nullptr;
}
Obj Bits(Obj c) {
  Obj b = c && TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr;
  return b && ObjectIsKindOf(b, kClass_Bitmap) ? b : nullptr;
}
Obj Floating(Obj c) {
  Obj f = c && TagDictKnown(c, tag::pasteBits) ? TagDictGet(c, tag::pasteBits) : nullptr;
  return f && ObjectIsKindOf(f, kClass_Bitmap) ? f : nullptr;
}
// A retained copy of the bits, or new empty bits for a character without.
Obj CopyOfBits(Obj c) {
  Obj b = Bits(c);
  return ObjectRetain(b ? Send<sel::Clone_t>(b) : Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
}
FixRect Bounds(Obj b) { return b ? BitmapGetBounds(b) : kFixRectEmpty; }

// Drags that alter no pixels on the way, such as a new selection, the ruler and the magnifier,
// pass null bitmaps and set feedback.
void Show(Obj bits, Obj floating, bool feedback = false) {
  Obj v = BitmapKeyView();
  if (!v) return;
  BMViewShowBits(v, bits, floating, nullptr, nullptr, feedback);
}
void UpdateKeyView() {
  if (Obj v = BitmapKeyView()) Send<sel::ApexViewUpdate_t>(v);
}

int32_t Mods(Obj t) { return ToolModifiers(t); }
bool Shift(int32_t m) { return (m & kModShift) != 0; }
bool Alt(int32_t m) { return (m & kModAlt) != 0; }

// Runs a step; a failure puts the floating pixels back, lets the drag go
// and passes on (the document is unchanged).
void PutPasteBack(Drag& d) {
  // Written straight into the dictionary, not as a command, because it only restores what
  // TakePaste removed. The field is null afterwards, so a second call does nothing.
  if (d.paste && d.glyph) TagDictPutObj(d.glyph, tag::pasteBits, 0, d.paste);
  Let(d.paste);
}
template <typename F>
void Step(Drag& d, F&& body) {
  const CaughtFailure f = CatchFailure(body);
  if (!f.failed) return;
  // Caught on its own, so that trouble in putting the pixels back can neither skip the reset nor
  // hide the first failure. The reset comes after it because it releases the paste.
  CatchFailure([&] { PutPasteBack(d); });
  Reset(d);
  RaiseFailure(f.code, f.value);
}

// Builds a command on the context and performs it on the glyph's history;
// a command that fails before it is performed is freed.
template <typename F>
void Perform(Obj context, Obj glyph, uint16_t number, F&& build) {
  Obj cmd = NewCommand(kClass_TDictCmd, context, number);
  const CaughtFailure f = CatchFailure([&] { build(cmd); });
  // Without a context the command is built and then freed, and the glyph stays unchanged. From the
  // call below on, the command is no longer freed here.
  if (f.failed || !context) {
    Send<sel::Free_t>(cmd);
    if (f.failed) RaiseFailure(f.code, f.value);
    return;
  }
  ViewPerformCharCommand(context, cmd, glyph);
}

// ---- the shared start and end of the painting tools ----
// The floating pixels merged into into (within the area) and taken off
// the glyph.
void TakePaste(Drag& d, Obj into) {
  Obj p = Floating(d.glyph);
  if (!p) return;
  FixRect box;
  // With a work bitmap given, BMCharSelect merges into that bitmap and leaves the glyph alone;
  // taking the tag off is done here.
  BMCharSelect(d.glyph, nullptr, false, into, &d.area, &box);
  // Retained before the tag is removed, since the dictionary may hold the last other reference.
  d.paste = ObjectRetain(p);
  TagDictRemove(d.glyph, tag::pasteBits);
}

bool CommonStart(Drag& d) {
  // Lets go of whatever an unfinished drag left behind. If no character is found, the drag then
  // stays inactive and the later handlers return early.
  Reset(d);
  Obj c = EditedGlyph();
  if (!c) return false;
  d.glyph = ObjectRetain(c);
  d.area = BMEditableArea(c);
  d.work = CopyOfBits(c);
  d.active = true;
  // Comes after the area and the working copy are set, since it clips to the one and draws into
  // the other.
  TakePaste(d, d.work);
  return true;
}

// The working copy becomes the glyph's bits (the floating pixels go) as
// one command numbered number, when anything changed.
void CommonEnd(Drag& d, Obj context, uint16_t number) {
  if (!d.active) return;
  const CaughtFailure f = CatchFailure([&] {
    // The paste goes back on the glyph before the command is built, so that the command finds it
    // there and its removal belongs to the undoable step. When nothing changed, this alone
    // restores the character.
    PutPasteBack(d);
    if (!d.changed) return;
    // Done before the bitmap is handed to the command, so the glyph receives it already reduced.
    BMMinimize(d.work);
    Obj c = d.glyph, work = d.work;
    Perform(context, c, number, [&](Obj cmd) {
      Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, work);
      Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
      if (TagDictKnown(c, tag::pasteBits)) Send<sel::TDCRemove_t>(cmd, c, tag::pasteBits);
    });
  });
  // Runs after success, failure and the early return alike, and before the failure is passed on.
  Reset(d);
  if (f.failed) RaiseFailure(f.code, f.value);
}

void InfoAt(Obj t, Obj info, bool corner) {
  if (!info) return;
  const FixPoint c = ToolCurrent(t);
  const FixPoint p = corner ? BMCornerPixel(c) : BMCellPixel(c);
  Send<sel::TIShowPosition_t>(info, p.x, p.y);
}

// ---- pencil ----
void PencilBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  Drag& d = D(t);
  Step(d, [&] {
    if (!CommonStart(d)) return;
    // Taking the floating pixels off drops them even when nothing is drawn.
    if (d.paste) d.changed = true;
    const FixPoint p = BMCellPixel(FixPoint{x, y});
    d.start = d.last = p;
    d.lastMods = Mods(t);
    d.pen = kBitmapModeInk;
    // A press outside the area draws nothing but leaves the drag alive with ink, so a stroke can
    // still begin once the pointer comes in.
    if (InArea(d.area, p)) {
      // The test is made on the working copy, which already holds the merged floating pixels.
      // Starting on an inked pixel makes the stroke erase, starting on an empty one makes it draw.
      d.pen = BMTestPixel(d.work, p, false, true) ? kBitmapModeErase : kBitmapModeInk;
      BMPixel(d.work, p, d.pen);
      d.changed = true;
    }
    Show(d.work, nullptr);
  });
}

void PencilMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  Drag& d = D(t);
  if (!d.active) return;
  Step(d, [&] {
    const int32_t m = Mods(t);
    // Without Shift each move continues from the previous pixel. With Shift it draws from the
    // press point, and lines drawn by earlier moves stay, because the working copy is not restored
    // between moves.
    FixPoint a = Shift(m) ? d.start : d.last, c = BMCellPixel(ToolCurrent(t));
    FixPoint ca, cc;
    ConstrainDrag(a.x, a.y, c.x, c.y, false, Shift(m), Alt(m), true, &ca, &cc);
    a = FixPoint{Whole(ca.x), Whole(ca.y)};
    c = FixPoint{Whole(cc.x), Whole(cc.y)};
    if (Same(c, d.last) && m == d.lastMods) return;
    // Remembered even when nothing is drawn below, so a stroke that left the area goes on from
    // where the pointer really is.
    d.last = c;
    d.lastMods = m;
    // A piece with one end outside is skipped whole, not clipped. With both ends inside a
    // rectangle, the line between them is inside as well.
    if (!InArea(d.area, a) || !InArea(d.area, c)) return;
    BMLine(d.work, a, c, d.pen);
    d.changed = true;
    Show(d.work, nullptr);
  });
}

int32_t PencilEnd(Obj t, Obj context) {
  CommonEnd(D(t), context, kCmdBitmapPencil);
  return 0;
}

// ---- eraser ----
int32_t EraserSide() {
  Obj v = BitmapKeyView();
  // Without a bitmap view the scale counts as one, which gives the largest side, 16 pixels.
  return BMEraserSide(v ? BMViewScale(v) : kFixedOne);
}
FixRect Square(const FixPoint& p, int32_t n) {
  // The sides are inclusive, hence n - 1: a square of 4 at pixel 3 covers 3 to 6.
  return FixRect{p.x, p.y, p.x + FixedFromInt(n - 1), p.y + FixedFromInt(n - 1)};
}
// The lower left pixel of the n x n square centred on the point: the
// square covers the pixels under the pointer (one pixel: the one whose
// cell holds the point; four: the two on each side of the nearest grid
// line, across and up).
FixPoint EraserCorner(const FixPoint& p, int32_t n) {
  const Fixed half = n * (kFixedOne / 2);
  return FixPoint{FixedRoundFixed(p.x - half), FixedRoundFixed(p.y - half)};
}

// Clears the pixels of the area within half the side of the segment a-c
// (a and c the squares' lower left pixels).
void EraseBand(Drag& d, const FixPoint& a, const FixPoint& c, int32_t n) {
  FixRect box;
  FixRectUnion(Square(a, n), Square(c, n), &box);
  FixRect part;
  if (!Intersect(box, d.area, &part)) return;
  // Equal ends also have to leave here because the squared length below would be zero and is
  // divided by.
  if (Same(a, c)) {
    BMFillRect(d.work, part, kBitmapModeErase);
    return;
  }
  // From here on a pixel stands for its whole coordinate, so the middle of a square lies off from
  // its lower left pixel: 1.5 for a side of 4, where the reach r is 2.
  const double off = (n - 1) / 2.0, r = n / 2.0;
  const double ax = FixedToDouble(a.x) + off, ay = FixedToDouble(a.y) + off;
  const double vx = FixedToDouble(c.x) - FixedToDouble(a.x), vy = FixedToDouble(c.y) - FixedToDouble(a.y);
  const double len2 = vx * vx + vy * vy;
  // Each row's run of pixels within reach goes as one span.
  for (int32_t y = part.bottom >> 16; y <= (part.top >> 16); ++y) {
    int32_t run = INT32_MIN;
    // Goes one column past the right edge, where nothing counts as inside, so that a run reaching
    // the edge is closed and filled like any other.
    for (int32_t x = part.left >> 16; x <= (part.right >> 16) + 1; ++x) {
      bool in = false;
      if (x <= (part.right >> 16)) {
        // The place along the segment nearest to the pixel, 0 at the start and 1 at the end. The
        // clamp that follows keeps pixels beyond an end measured from that end.
        double s = ((x - ax) * vx + (y - ay) * vy) / len2;
        s = std::clamp(s, 0.0, 1.0);
        // The distance from the pixel to that nearest place. For a side of 4, a corner pixel is
        // 1.5 away both ways, or about 2.12 in a straight line: over the reach of 2, but within
        // 1.5 on each axis, so the first test takes it in.
        const double ex = ax + s * vx - x, ey = ay + s * vy - y;
        // The square's corners reach further than its half side.
        in = std::max(std::fabs(ex), std::fabs(ey)) <= r - 0.5 + 1e-9 || ex * ex + ey * ey <= r * r + 1e-9;
      }
      if (in && run == INT32_MIN) run = x;
      if (!in && run != INT32_MIN) {
        // The run ended at the column before x, so the span is one row high from run to x - 1.
        BMFillRect(d.work, FixRect{FixedFromInt(run), FixedFromInt(y), FixedFromInt(x - 1), FixedFromInt(y)},
                   kBitmapModeErase);
        run = INT32_MIN;
      }
    }
  }
}

void EraserBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  Drag& d = D(t);
  Step(d, [&] {
    if (!CommonStart(d)) return;
    const int32_t n = EraserSide();
    const FixPoint p = EraserCorner(FixPoint{x, y}, n);
    // These hold the square's lower left pixel, not the pointer's, and EraserMoved compares with
    // the same kind of point.
    d.start = d.last = p;
    FixRect part;
    if (Intersect(Square(p, n), d.area, &part)) {
      BMFillRect(d.work, part, kBitmapModeErase);
      d.changed = true;
    }
    Show(d.work, nullptr);
  });
}

void EraserMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  Drag& d = D(t);
  if (!d.active) return;
  Step(d, [&] {
    const int32_t n = EraserSide();
    const FixPoint c0 = EraserCorner(ToolCurrent(t), n);
    // Compared before the constraint is applied, so a change of modifiers alone does nothing until
    // the square moves.
    if (Same(c0, d.last)) return;
    const int32_t m = Mods(t);
    // Either modifier erases from the press point; without them each move joins on to the last
    // square.
    FixPoint a = Shift(m) || Alt(m) ? d.start : d.last;
    FixPoint ca, cc;
    ConstrainDrag(a.x, a.y, c0.x, c0.y, false, Shift(m), Alt(m), true, &ca, &cc);
    a = FixPoint{Whole(ca.x), Whole(ca.y)};
    const FixPoint c{Whole(cc.x), Whole(cc.y)};
    FixRect pa, pc;
    // Both squares must touch the area. The band between them is then cut to the area by
    // EraseBand.
    if (Intersect(Square(a, n), d.area, &pa) && Intersect(Square(c, n), d.area, &pc)) {
      EraseBand(d, a, c, n);
      d.changed = true;
      Show(d.work, nullptr);
    }
    // The unconstrained corner is kept, so when the modifiers are let go the erasing continues
    // from the pointer, not from the constrained line.
    d.last = c0;
  });
}

int32_t EraserEnd(Obj t, Obj context) {
  CommonEnd(D(t), context, kCmdBitmapEraser);
  return 0;
}

// The palette cell's double click: the glyph's bits emptied as one
// "Eraser" step on its document; empty bits change nothing.
int32_t EraserEditParms(Obj) {
  Obj c = EditedGlyph();
  Obj b = Bits(c);
  FixRect box = kFixRectEmpty;
  if (b) BMGetBBox(b, &box, false, true);
  // The test looks at the bits alone, so a character whose bits are empty is left as it is even
  // when pixels float over it.
  if (!b || BitmapRectEmpty(box) || IsBMEmpty(b)) return 0;
  Obj strike = TagDictGet(c, tag::font);
  // There is no drag and so no context here; the view whose history takes the command is found
  // through the character's font and that font's document. A missing link in the chain ends the
  // call without a change.
  Obj doc = strike && TagDictKnown(strike, tag::document) ? TagDictGet(strike, tag::document) : nullptr;
  Obj dm = doc ? KipDocDM(doc) : nullptr;
  if (!dm) return 0;
  Perform(dm, c, kCmdBitmapEraser, [&](Obj cmd) {
    // Put in as new empty bits instead of erasing the old ones, so the command exchanges whole
    // bitmaps.
    Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
    Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
    if (TagDictKnown(c, tag::pasteBits)) Send<sel::TDCRemove_t>(cmd, c, tag::pasteBits);
  });
  if (Obj v = BitmapKeyView()) {
    Send<sel::ApexViewUpdate_t>(v);
    Send<sel::MViewInvalidate_t>(v, nullptr);
  }
  return 1;
}

// ---- line ----
// The segment from the start to c under the modifiers, cut to the area.
void LineSegment(Drag& d, int32_t m, const FixPoint& c) {
  FixPoint a, e;
  ConstrainDrag(d.start.x, d.start.y, c.x, c.y, false, Shift(m), Alt(m), false, &a, &e);
  a = FixPoint{Whole(a.x), Whole(a.y)};
  e = FixPoint{Whole(e.x), Whole(e.y)};
  // False when no part of the segment lies in the area; LineMoved then shows the base alone and
  // LineEnd makes no command.
  d.segment = BMClipSegment(d.area, &a, &e);
  d.segA = a;
  d.segC = e;
}

void LineBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  Drag& d = D(t);
  Step(d, [&] {
    Reset(d);
    Obj c = EditedGlyph();
    if (!c) return;
    d.glyph = ObjectRetain(c);
    d.area = BMEditableArea(c);
    // Two bitmaps are kept: base has everything but the line, and work is base with the current
    // line drawn on it, which is what the view shows.
    d.base = CopyOfBits(c);
    d.active = true;
    // The floating pixels join the drawing wherever the drag starts: the
    // command that puts the line removes them.
    TakePaste(d, d.base);
    d.work = ObjectRetain(Send<sel::Clone_t>(d.base));
    const FixPoint p = BMCellPixel(FixPoint{x, y});
    d.start = d.last = p;
    d.lastMods = Mods(t);
    d.pen = kBitmapModeInk;
    d.segment = false;
    if (InArea(d.area, p)) {
      d.pen = BMTestPixel(d.work, p, false, true) ? kBitmapModeErase : kBitmapModeInk;
      // Records the press as a segment of its own, so that a click without a move is still found
      // by LineEnd.
      LineSegment(d, d.lastMods, p);
      BMPixel(d.work, p, d.pen);
    }
    Show(d.work, nullptr);
  });
}

void LineMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  Drag& d = D(t);
  if (!d.active) return;
  Step(d, [&] {
    const int32_t m = Mods(t);
    const FixPoint c = BMCellPixel(ToolCurrent(t));
    if (Same(c, d.last) && m == d.lastMods) return;
    d.last = c;
    d.lastMods = m;
    // Made anew from the base at each move, so the segment of the move before disappears; the
    // pencil keeps its earlier strokes.
    Let(d.work);
    d.work = ObjectRetain(Send<sel::Clone_t>(d.base));
    LineSegment(d, m, c);
    if (d.segment) BMLine(d.work, d.segA, d.segC, d.pen);
    Show(d.work, nullptr);
  });
}

int32_t LineEnd(Obj t, Obj context) {
  Drag& d = D(t);
  if (!d.active) return 0;
  const CaughtFailure f = CatchFailure([&] {
    // Done here because the return below still leads to CommonEnd, which finds no paste left to
    // put back and, with nothing changed, performs no command.
    PutPasteBack(d);
    if (!d.segment) return;
    Let(d.work);
    d.work = ObjectRetain(Send<sel::Clone_t>(d.base));
    // The final line is drawn once more on a fresh copy from the stored ends, with the pen chosen
    // at the press.
    BMLine(d.work, d.segA, d.segC, d.pen);
    d.changed = true;
  });
  // CommonEnd is not reached on this path, so the drag has to be let go here.
  if (f.failed) {
    Reset(d);
    RaiseFailure(f.code, f.value);
  }
  CommonEnd(d, context, kCmdBitmapLine);
  return 0;
}

// ---- marquee ----
// The rectangle between the press and c (pixel corners) as the inclusive
// pixels it covers, cut to the area; empty without width or height.
FixRect MarqueeRect(const Drag& d, const FixPoint& c) {
  if (d.start.x == c.x || d.start.y == c.y) return kFixRectEmpty;
  // The corners are grid lines, so the far side loses one: a press at 2 and a release at 5 select
  // pixels 2 to 4, whichever way the drag went.
  const FixRect r{std::min(d.start.x, c.x), std::min(d.start.y, c.y), std::max(d.start.x, c.x) - kFixedOne,
                  std::max(d.start.y, c.y) - kFixedOne};
  FixRect out;
  return Intersect(r, d.area, &out) ? out : kFixRectEmpty;
}

void MarqueeBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  Drag& d = D(t);
  Step(d, [&] {
    Reset(d);
    Obj c = EditedGlyph();
    if (!c) return;
    d.glyph = ObjectRetain(c);
    d.active = true;
    d.area = BMEditableArea(c);
    d.start = d.last = BMCornerPixel(FixPoint{x, y});
    const int32_t m = Mods(t);
    Obj bits = Bits(c), paste = Floating(c);
    FixRect sel = kFixRectEmpty;
    if (bits) BMGetSelectedRect(bits, &sel);
    // The selection is inclusive pixels while the pointer is a point: pixels 2 to 4 take up the
    // span from 2.0 to 5.0, hence one more at the right and the top.
    const FixRect wide{sel.left, sel.bottom, sel.right + kFixedOne, sel.top + kFixedOne};
    FixRect pasteBox = kFixRectEmpty;
    if (paste) BMGetBBox(paste, &pasteBox, false, false);
    auto holds = [&](const FixRect& r) {
      return !BitmapRectEmpty(r) && x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
    };
    // Asked before the paste, so where the two overlap the selected pixels are the ones that move.
    if (bits && !BitmapRectEmpty(sel) && holds(wide)) {
      d.mode = 1;
      d.lifted = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, &sel));
      // Copied from the bits before the paste is merged into newBits, so the lifted pixels do not
      // include any floating ones.
      BMCopyBits(bits, d.lifted, sel, sel, kRasterCopy);
      BMMinimize(d.lifted);
      d.moving = Bounds(d.lifted);
      // The lifting happens on a clone; the glyph keeps its bits until MarqueeEnd performs the
      // command.
      d.newBits = ObjectRetain(Send<sel::Clone_t>(bits));
      // Floating pixels already there drop into the bits first: the moved
      // pixels take their place.
      if (paste) BMCharSelect(c, nullptr, false, d.newBits, &d.area, nullptr);
      // With Alt the pixels stay in place and the drag carries a copy. The erasing follows the
      // merge above, so floating pixels that dropped into the selection are cleared with it.
      if (!Alt(m)) BMFillRect(d.newBits, sel, kBitmapModeErase);
      BMMinimize(d.newBits);
      // The lifted pixels will float, so the bits no longer have anything selected.
      BMSetSelectedRect(d.newBits, kFixRectEmpty);
    } else if (paste && holds(pasteBox)) {
      d.mode = 2;
      d.movingPaste = ObjectRetain(paste);
      d.pasteStart = d.moving = BitmapGetBounds(paste);
      // With Alt a copy of the floating pixels is stamped into the bits where the paste stood, and
      // the paste itself moves on.
      if (Alt(m)) {
        d.newBits = CopyOfBits(c);
        FixRect part;
        if (Intersect(d.pasteStart, d.area, &part)) BMCopyBits(paste, d.newBits, part, part, kRasterOr);
      }
    } else if (InArea(FixRect{d.area.left, d.area.bottom, d.area.right + kFixedOne, d.area.top + kFixedOne}, d.start)) {
      // The press may lie on the area's outer right or top grid line, from which a rectangle can
      // still be drawn inwards. Further out the mode stays 0 and the moves are ignored.
      d.mode = 3;
    }
  });
}

void MarqueeMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  Drag& d = D(t);
  if (!d.active || d.mode == 0) return;
  Step(d, [&] {
    const int32_t m = Mods(t);
    const FixPoint c0 = BMCornerPixel(ToolCurrent(t));
    FixPoint a, c;
    ConstrainDrag(d.start.x, d.start.y, c0.x, c0.y, false, Shift(m), false, false, &a, &c);
    c = FixPoint{Whole(c.x), Whole(c.y)};
    if (Same(c, d.last)) return;
    // Measured from the press, not from the last move, and applied to the starting bounds. A
    // position held back at the edge of the area therefore leaves no error in later moves.
    const Fixed dx = c.x - d.start.x, dy = c.y - d.start.y;
    if (d.mode == 1) {
      if (!BitmapRectEmpty(d.moving)) BMSetBBox(d.lifted, BMKeepTouching(Offset(d.moving, dx, dy), d.area));
      Show(d.newBits, d.lifted);
    } else if (d.mode == 2) {
      // This moves the bitmap that the glyph itself holds, so MarqueeEnd must set it back before
      // it builds the command.
      BMSetBBox(d.movingPaste, BMKeepTouching(Offset(d.pasteStart, dx, dy), d.area));
      Show(d.newBits, d.movingPaste);
    }
    // Set before the feedback is asked for, since MarqueeFeedback draws the frame from the press
    // to this point.
    d.last = c;
    if (d.mode == 3) Show(nullptr, nullptr, true);
  });
}

void MarqueeFeedback(Obj t, Obj, bool, FixRect* out) {
  Drag& d = D(t);
  if (out) *out = kFixRectEmpty;
  if (!d.active || d.mode != 3 || Same(d.start, d.last)) return;
  FixRect r;
  FixRectSetFromPoints(&r, d.start.x, d.start.y, d.last.x, d.last.y);
  // Pixel edges, not inclusive pixels, so the frame can run along the outside of the last column
  // and row.
  const FixRect outer{d.area.left, d.area.bottom, d.area.right + kFixedOne, d.area.top + kFixedOne};
  if (!Intersect(r, outer, &r)) return;
  PortSave();
  // Caught so that the port's saved state is restored before a failure is passed on.
  const CaughtFailure f = CatchFailure([&] {
    PortSetForeColor(PortColor{0x8000, 0x8000, 0x8000, 0xFFFF});
    PortSetLineWidth(0);
    PortFrameRect(r);
  });
  PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  // Reports the rectangle framed; when nothing was drawn out stays empty.
  if (out) *out = r;
}

int32_t MarqueeEnd(Obj t, Obj context) {
  Drag& d = D(t);
  if (!d.active) return 0;
  const CaughtFailure f = CatchFailure([&] {
    Obj c = d.glyph;
    // A click that starts a new selection is let through: its rectangle is empty, which takes the
    // old selection away and drops any floating pixels.
    if (d.mode == 0 || (Same(d.start, d.last) && d.mode != 3)) {
      // A click on the selection or the paste changes nothing.
      if (d.mode == 2) BMSetBBox(d.movingPaste, d.pasteStart);
      // Leaves the inner step only; the reset and the view's update after it still run.
      return;
    }
    if (d.mode == 1) {
      if (BitmapRectEmpty(d.moving)) return;
      // Both tags change in one command, so the hole left in the bits and the pixels now floating
      // come and go together.
      Perform(context, c, kCmdBitmapMove, [&](Obj cmd) {
        Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, d.newBits);
        Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
        Send<sel::TDCPutObj_t>(cmd, c, tag::pasteBits, kTagTypeObj, d.lifted);
        Send<sel::TDCDictChanged_t>(cmd, c, tag::pasteBits);
      });
    } else if (d.mode == 2) {
      Obj p = d.movingPaste;
      // Where the drag left the paste; it has to be read before the bounds are set back.
      const FixRect now = BitmapGetBounds(p);
      // Back at its place for the command, which moves it undoably.
      BMSetBBox(p, d.pasteStart);
      Obj moved = nullptr;
      if (!ObjectIsKindOf(p, kClass_VNBitmap)) {
        // A plain picture answers no bounds tag: a strike copy of it moves.
        moved = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, &now));
        BMCopyBits(p, moved, d.pasteStart, now, kRasterCopy);
      }
      // Caught so that the strike copy, if one was made, is released on both outcomes.
      const CaughtFailure g = CatchFailure([&] {
        Perform(context, c, kCmdBitmapMove, [&](Obj cmd) {
          if (d.newBits) {
            BMMinimize(d.newBits);
            Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, d.newBits);
            Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
          }
          if (moved)
            Send<sel::TDCPutObj_t>(cmd, c, tag::pasteBits, kTagTypeObj, moved);
          else
            CmdPutRect(cmd, p, tag::bbox, now);
          Send<sel::TDCDictChanged_t>(cmd, c, tag::pasteBits);
        });
      });
      ObjectRelease(moved);
      if (g.failed) RaiseFailure(g.code, g.value);
    } else {
      const FixRect sel = MarqueeRect(d, d.last);
      Obj paste = Floating(c);
      Obj bits = Bits(c);
      if (paste) {
        FixRect box = kFixRectEmpty, part = kFixRectEmpty;
        BMGetBBox(paste, &box, false, true);
        const bool overlaps = Intersect(box, d.area, &part);
        // The bits themselves are enough when the paste lies wholly outside the area, since then
        // no pixel drops. A copy is needed when some do, or when there are no bits to carry the
        // selection.
        Obj target = bits;
        if (overlaps || !bits) {
          d.newBits = CopyOfBits(c);
          if (overlaps) BMCopyBits(paste, d.newBits, part, part, kRasterOr);
          BMMinimize(d.newBits);
          target = d.newBits;
        }
        Perform(context, c, kCmdBitmapMarquee, [&](Obj cmd) {
          if (target != bits) Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, target);
          Send<sel::TDCRemove_t>(cmd, c, tag::pasteBits);
          CmdPutRect(cmd, target, tag::selectedRect, sel);
          Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
        });
      } else if (bits) {
        // Nothing drops, so the selection is set directly and makes no step in the history; the
        // fact lets listeners know. A character with neither bits nor paste is left alone.
        BMSetSelectedRect(bits, sel);
        PostFact(NameOf("DictChanged"), c);
      }
    }
  });
  // Comes after the command, which uses the bitmaps held by the drag, and runs on failure too.
  Reset(d);
  UpdateKeyView();
  if (f.failed) RaiseFailure(f.code, f.value);
  return 0;
}

// ---- move tool ----
void MoveBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  Drag& d = D(t);
  Step(d, [&] {
    if (!CommonStart(d)) return;
    // The image's bounds are its ink: a move replaces the bounds only.
    BMMinimize(d.work);
    d.imageBox = Bounds(d.work);
    d.start = d.last = BMCellPixel(FixPoint{x, y});
    // Without a paste the working copy looks like the glyph, so there is nothing new to show yet.
    if (d.paste) Show(d.work, nullptr);
  });
}

void MoveMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  Drag& d = D(t);
  if (!d.active || BitmapRectEmpty(d.imageBox)) return;
  Step(d, [&] {
    const int32_t m = Mods(t);
    const FixPoint c0 = BMCellPixel(ToolCurrent(t));
    FixPoint a, c;
    ConstrainDrag(d.start.x, d.start.y, c0.x, c0.y, false, Shift(m), false, true, &a, &c);
    c = FixPoint{Whole(c.x), Whole(c.y)};
    if (Same(c, d.last)) return;
    // Offset from the bounds at the press, so repeated moves do not add up. Only the box changes
    // here; the pixels are cut at the release.
    BMSetBBox(d.work, BMKeepTouching(Offset(d.imageBox, c.x - d.start.x, c.y - d.start.y), d.area));
    Show(d.work, nullptr);
    d.last = c;
  });
}

int32_t MoveEnd(Obj t, Obj context) {
  Drag& d = D(t);
  if (!d.active) return 0;
  const CaughtFailure f = CatchFailure([&] {
    // Noted first, because putting the paste back clears the field.
    const bool hadPaste = d.paste != nullptr;
    PutPasteBack(d);
    if (BitmapRectEmpty(d.imageBox)) return;
    // A click moves nothing, but if pixels were floating it still goes on, so that they drop into
    // the bits as one step.
    if (Same(d.start, d.last) && !hadPaste) return;
    const FixRect box = Bounds(d.work);
    FixRect part;
    if (!Intersect(box, d.area, &part)) return;  // kept touching: never
    if (!FixRectEqual(part, box)) {
      // What was dragged over the edge is cut off: with an area from 0 to 9, an image at 7 to 12
      // keeps its columns 7 to 9. The command puts in this cut bitmap.
      BMResize(d.work, part);
      BMMinimize(d.work);
    }
    // The old selection marks the place the image has left.
    BMSetSelectedRect(d.work, kFixRectEmpty);
    d.changed = true;
    CommonEnd(d, context, kCmdBitmapMove);
  });
  // CommonEnd has done this on the full path; the early returns and a failure before it need it
  // here.
  Reset(d);
  UpdateKeyView();
  if (f.failed) RaiseFailure(f.code, f.value);
  return 0;
}

// ---- measuring ----
void RulerLayout(Obj t, Drag& d) {
  const int32_t m = Mods(t);
  FixPoint s, e;
  // Shift works the other way round from the other tools: the measuring line is constrained unless
  // it is held.
  ConstrainDrag(d.start.x, d.start.y, d.last.x, d.last.y, false, !Shift(m), Alt(m), false, &s, &e);
  d.ruler.start = s;
  d.ruler.end = e;
  // Measured between the constrained ends, so the number fits the line drawn: 3 across and 4 up
  // give 5.
  d.ruler.text = BMRulerText(std::hypot(FixedToDouble(e.x) - FixedToDouble(s.x), FixedToDouble(e.y) - FixedToDouble(s.y)));
}

void RulerBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  const FixPoint p = BMCornerPixel(FixPoint{x, y});
  // The base tool is given the rounded point, so its own record of the press lies on the grid as
  // well.
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, p.x, p.y, context, clicks);
  Drag& d = D(t);
  Reset(d);
  // Cleared before the test for a character, so that a press without one leaves no old measurement
  // to read.
  d.ruler = BMRulerState{};
  if (!EditedGlyph()) return;
  d.active = d.ruler.active = true;
  d.start = d.last = p;
  d.lastMods = Mods(t);
  RulerLayout(t, d);
  Show(nullptr, nullptr, true);
}

void RulerMoved(Obj t, Fixed x, Fixed y, Obj context) {
  const FixPoint c = BMCornerPixel(FixPoint{x, y});
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, c.x, c.y, context);
  Drag& d = D(t);
  if (!d.active) return;
  const int32_t m = Mods(t);
  if (Same(c, d.last) && m == d.lastMods) return;
  d.last = c;
  d.lastMods = m;
  RulerLayout(t, d);
  Show(nullptr, nullptr, true);
}

void RulerFeedback(Obj t, Obj, bool direct, FixRect* out) {
  Drag& d = D(t);
  // The rectangle comes in as the visible part and goes out as the part drawn, so it has to be
  // saved before it is emptied.
  const FixRect visible = out ? *out : kFixRectEmpty;
  if (out) *out = kFixRectEmpty;
  if (!d.active) return;
  const FixPoint s = d.ruler.start, e = d.ruler.end;
  // One device pixel in user units; sizes built on it keep their look on the screen at any
  // magnification.
  const Fixed pixel = PortDeviceToUserLength(kFixedOne);
  FixRect label = kFixRectEmpty, framed = kFixRectEmpty;
  FeedbackBegin();
  const CaughtFailure f = CatchFailure([&] {
    if (!direct) {
      PortSave();
      PortSetForeColor(PortColor{0x4000, 0x4000, 0x4000, 0xFFFF});
      PortSetLineWidth(0);
      PortDrawLine(true, s.x, s.y, e.x, e.y);
      PortRestore();
    }
    DrawHaloLine(s.x, s.y, e.x, e.y, direct);
    DrawPointMarker(7, s.x, s.y, direct);
    DrawPointMarker(7, e.x, e.y, direct);
    PortSave();
    // A catch of its own, so that this inner saved state is restored before the failure reaches
    // the outer catch and the feedback is ended.
    const CaughtFailure g = CatchFailure([&] {
      const Fixed size = PortDeviceToUserLength(13 * kFixedOne);
      PortSetTextFont("Arial", size);
      const Fixed hw = PortDeviceToUserLength(PortTextWidth(d.ruler.text)) / 2, hh = size / 2;
      // The view hands the visible rectangle grown by two pixels.
      const FixRect area = BitmapRectEmpty(visible)
                               ? FixRect{-32767 * kFixedOne, -32767 * kFixedOne, 32767 * kFixedOne, 32767 * kFixedOne}
                               : FixRect{visible.left + 2 * kFixedOne, visible.bottom + 2 * kFixedOne, visible.right - 2 * kFixedOne,
                                         visible.top - 2 * kFixedOne};
      const FixPoint at = RulerLabelCentre(s, e, hw, hh, area, pixel);
      label = FixRect{at.x - hw, at.y - hh, at.x + hw, at.y + hh};
      framed = FixRect{label.left - 2 * pixel, label.bottom, label.right + 11 * pixel, label.top + 2 * pixel};
      PortSetForeColor(PortColor{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
      PortFillRect(framed);
      PortSetForeColor(PortColor{0, 0, 0, 0xFFFF});
      DrawStringCentered(label, d.ruler.text);
      PortSetLineWidth(0);
      PortFrameRect(framed);
    });
    PortRestore();
    if (g.failed) RaiseFailure(g.code, g.value);
  });
  FeedbackEnd();
  if (f.failed) RaiseFailure(f.code, f.value);
  // Kept only once the drawing has succeeded, for BMRulerGetState to report.
  d.ruler.label = label;
  FixRect r;
  FixRectSetFromPoints(&r, s.x, s.y, e.x, e.y);
  // The part drawn takes in the label's frame as well as the line, and the negative inset below
  // widens it by two device pixels on each side.
  FixRectUnion(r, framed, &r);
  FixRectInset(&r, -2 * pixel, -2 * pixel);
  if (out) *out = r;
}

int32_t RulerEnd(Obj t, Obj) {
  Drag& d = D(t);
  // The state is switched off but not reset, so the ends and the text can still be read after the
  // release.
  d.active = false;
  d.ruler.active = false;
  UpdateKeyView();
  return 0;
}

// ---- magnifier ----
void MagnifyMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_MagnifyTool, t, x, y, context);
  Drag& d = D(t);
  const FixPoint c = BMCornerPixel(ToolCurrent(t));
  // A move without a press before it is handled too: the drag is not active then, so the first one
  // shows and turns it on.
  if (d.active && Same(c, d.last)) return;
  d.active = true;
  d.last = c;
  Show(nullptr, nullptr, true);
}
void MagnifyBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_MagnifyTool, t, x, y, context, clicks);
  Drag& d = D(t);
  d.active = true;
  d.start = d.last = BMCornerPixel(FixPoint{x, y});
}
int32_t MagnifyEnd(Obj t, Obj context) {
  D(t).active = false;
  // The zoom is left to the base class, whose result is passed on after the view has been updated.
  const int32_t r = SendAs<sel::ToolEnd_t>(kClass_MagnifyTool, t, context);
  UpdateKeyView();
  return r;
}

// ---- hand ----
void HandBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  // Set once and not moved during the drag; HandMoved measures each move from it.
  D(t).anchor = FixPoint{x, y};
}

void HandMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  Obj v = BitmapKeyView();
  // Scrolling is not tied to bitmap windows: the key view of any other kind is scrolled instead.
  if (!v) v = KeyView();
  if (!v) return;
  Drag& d = D(t);
  // Whole pixels only: what is left over waits for the next move.
  const Fixed dx = FixedRoundFixed(x - d.anchor.x), dy = FixedRoundFixed(y - d.anchor.y);
  // A pointer 3.4 to the right of the anchor scrolls by 3 and leaves 0.4; below half a pixel both
  // ways there is nothing to do.
  if (dx == 0 && dy == 0) return;
  // The bitmap follows the pointer by the whole pixels (the view scrolls
  // in its own units, pixels): the anchor's pixel is then under the
  // pointer again, less the fraction that waits.
  Send<sel::ApexViewLimitingScroll_t>(v, -dx, dy);
}

// ---- the classes ----
void FreeTool(Obj t) {
  // Looked up with find, because D would make an entry for a tool that never had one.
  auto it = Drags().find(t);
  if (it != Drags().end()) {
    Reset(it->second);
    Drags().erase(it);
  }
  SendAs<sel::Free_t>(ClassParent(ObjectGetClass(t)), t);
}

void Install() {
  InstallToolClasses();
  const ClassIndex all[] = {kClass_BMLineTool,    kClass_PencilTool,  kClass_EraserTool,    kClass_MarqueeTool,
                            kClass_TransposeTool, kClass_BMRulerTool, kClass_BMMagnifyTool, kClass_BMHandTool};
  for (ClassIndex c : all) {
    SetMethod<sel::Free_t>(c, &FreeTool);
    SetMethod<sel::ToolDrawsHandles_t>(c, [](Obj) { return false; });
  }
  // The readouts: the pixel as each tool converts the point.
  // The eraser's square is centred on the pointer: it reads the pixel
  // under it, as the pencil does.
  for (ClassIndex c : {kClass_PencilTool, kClass_EraserTool, kClass_BMLineTool, kClass_TransposeTool,
                       kClass_BMMagnifyTool, kClass_BMHandTool})
    SetMethod<sel::ToolInfoFeedback_t>(c, [](Obj t, Obj info, Obj) { InfoAt(t, info, false); });
  // These two work on grid lines, so their readout rounds to the nearest corner and not down to
  // the cell.
  for (ClassIndex c : {kClass_MarqueeTool, kClass_BMRulerTool})
    SetMethod<sel::ToolInfoFeedback_t>(c, [](Obj t, Obj info, Obj) { InfoAt(t, info, true); });

  SetMethod<sel::ToolBegin_t>(kClass_PencilTool, &PencilBegin);
  SetMethod<sel::ToolMoved_t>(kClass_PencilTool, &PencilMoved);
  SetMethod<sel::ToolEnd_t>(kClass_PencilTool, &PencilEnd);
  SetMethod<sel::ToolBegin_t>(kClass_EraserTool, &EraserBegin);
  SetMethod<sel::ToolMoved_t>(kClass_EraserTool, &EraserMoved);
  SetMethod<sel::ToolEnd_t>(kClass_EraserTool, &EraserEnd);
  SetMethod<sel::ToolEditParms_t>(kClass_EraserTool, &EraserEditParms);
  SetMethod<sel::ToolBegin_t>(kClass_BMLineTool, &LineBegin);
  SetMethod<sel::ToolMoved_t>(kClass_BMLineTool, &LineMoved);
  SetMethod<sel::ToolEnd_t>(kClass_BMLineTool, &LineEnd);
  SetMethod<sel::ToolBegin_t>(kClass_MarqueeTool, &MarqueeBegin);
  SetMethod<sel::ToolMoved_t>(kClass_MarqueeTool, &MarqueeMoved);
  SetMethod<sel::ToolEnd_t>(kClass_MarqueeTool, &MarqueeEnd);
  SetMethod<sel::ToolGrafFeedback_t>(kClass_MarqueeTool, &MarqueeFeedback);
  SetMethod<sel::ToolBegin_t>(kClass_TransposeTool, &MoveBegin);
  SetMethod<sel::ToolMoved_t>(kClass_TransposeTool, &MoveMoved);
  SetMethod<sel::ToolEnd_t>(kClass_TransposeTool, &MoveEnd);
  SetMethod<sel::ToolBegin_t>(kClass_BMRulerTool, &RulerBegin);
  SetMethod<sel::ToolMoved_t>(kClass_BMRulerTool, &RulerMoved);
  SetMethod<sel::ToolEnd_t>(kClass_BMRulerTool, &RulerEnd);
  SetMethod<sel::ToolGrafFeedback_t>(kClass_BMRulerTool, &RulerFeedback);
  SetMethod<sel::ToolBegin_t>(kClass_BMMagnifyTool, &MagnifyBegin);
  SetMethod<sel::ToolMoved_t>(kClass_BMMagnifyTool, &MagnifyMoved);
  SetMethod<sel::ToolEnd_t>(kClass_BMMagnifyTool, &MagnifyEnd);
  SetMethod<sel::ToolBegin_t>(kClass_BMHandTool, &HandBegin);
  SetMethod<sel::ToolMoved_t>(kClass_BMHandTool, &HandMoved);
  // The hand scrolls the view itself, and scrolling at the edges as well would add to its
  // movement.
  SetMethod<sel::ToolWantsAutoscroll_t>(kClass_BMHandTool, [](Obj) { return false; });
  SetMethod<sel::ToolInfoFeedback_t>(kClass_BMHandTool, [](Obj t, Obj info, Obj) { InfoAt(t, info, false); });
}

void MakeOne(int32_t id, ClassIndex cls, const char* cursor, int zoomIn = -1) {
  // An id already taken keeps its tool, so calling MakeBitmapTools again makes no second set.
  if (ToolOfId(id)) return;
  Obj tool = ObjectRetain(NewToolOf(cls, FindMCursorNamed(cursor)));
  // The default of -1 leaves the byte untouched; just the two magnifiers pass a value, 1 or 0.
  if (zoomIn >= 0) SetField<uint8_t>(tool->data, kMagZoomIn, static_cast<uint8_t>(zoomIn));
  SetToolOfId(id, tool);  // one reference kept for the run
}

}  // namespace

FixPoint BMCellPixel(const FixPoint& p) { return FixPoint{Whole(p.x), Whole(p.y)}; }
// Rounds to the nearest grid line where BMCellPixel rounds down: 2.75 gives 3 here and 2 there.
FixPoint BMCornerPixel(const FixPoint& p) { return FixPoint{FixedRoundFixed(p.x), FixedRoundFixed(p.y)}; }

int32_t BMEraserSide(Fixed scale) {
  // Keeps zero and negative scales away from the division below. Beyond 16 the side would round to
  // less than one pixel or to one, so it is one at once.
  if (scale <= 0 || scale > 16 * kFixedOne) return 1;
  // The side aims at 16 units on the screen: a scale of 4 gives 4 pixels, 6 gives 2.67 and so 3,
  // and 0.5 gives 32, which the clamp cuts to 16.
  const double n = std::round(16.0 / FixedToDouble(scale));
  return static_cast<int32_t>(std::clamp(n, 1.0, 16.0));
}

bool BMClipSegment(const FixRect& area, FixPoint* a, FixPoint* c) {
  if (BitmapRectEmpty(area)) return false;
  // Ends already inside are left exactly as given, without rounding.
  if (InArea(area, *a) && InArea(area, *c)) return true;
  FixPoint p = *a, q = *c;
  if (!FixRectClipLine(area, &p, &q)) return false;
  p = BMCornerPixel(p);
  q = BMCornerPixel(q);
  // Checked again because clipping and rounding have changed the ends. On false the caller's
  // points stay untouched.
  if (!InArea(area, p) || !InArea(area, q)) return false;
  // The clipped ends may come back exchanged: keep the start first.
  const auto d2 = [](const FixPoint& u, const FixPoint& v) {
    const double dx = FixedToDouble(u.x) - FixedToDouble(v.x), dy = FixedToDouble(u.y) - FixedToDouble(v.y);
    return dx * dx + dy * dy;
  };
  // Tells the ends apart by their distance from the original start, so the line keeps its
  // direction.
  if (d2(q, *a) < d2(p, *a)) std::swap(p, q);
  *a = p;
  *c = q;
  return true;
}

FixRect BMKeepTouching(const FixRect& r, const FixRect& area) {
  if (BitmapRectEmpty(r) || BitmapRectEmpty(area)) return r;
  Fixed dx = 0, dy = 0;
  // Moves back just far enough to share one column: with an area from 0 to 9, a box at 12 to 14
  // gets -3 and lands on 9 to 11. The other three sides work the same way.
  if (r.left > area.right) dx = area.right - r.left;
  if (r.right < area.left) dx = area.left - r.right;
  if (r.bottom > area.top) dy = area.top - r.bottom;
  if (r.top < area.bottom) dy = area.bottom - r.top;
  return Offset(r, dx, dy);
}

std::string BMRulerText(double length) {
  char buf[48];
  // Whole lengths are written without decimals, others with three: 5 gives 5, and the diagonal of
  // one pixel gives 1.414.
  if (length == std::floor(length))
    std::snprintf(buf, sizeof buf, "%1.0f", length);
  else
    std::snprintf(buf, sizeof buf, "%1.3f", length);
  std::string out = buf;
  // The C library writes the decimal sign of the current locale, which may be a comma; the text
  // uses a point in every case.
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

BMRulerState BMRulerGetState(Obj tool) {
  auto it = Drags().find(tool);
  // A tool that has not been used gets an empty state and no entry is made for it. The result is a
  // copy, which later moves do not change.
  return it == Drags().end() ? BMRulerState{} : it->second.ruler;
}

void MakeBitmapTools() {
  static std::once_flag once;
  // The methods are installed once for the run, before the first tool is made from the classes.
  std::call_once(once, &Install);
  MakeOne(kIdLine, kClass_BMLineTool, "cross");
  MakeOne(kIdPencil, kClass_PencilTool, "Pencil");
  MakeOne(kIdEraser, kClass_EraserTool, "Eraser");
  MakeOne(kIdMarquee, kClass_MarqueeTool, "cross");
  MakeOne(kIdMarqueeMove, kClass_MarqueeTool, "arrow");
  MakeOne(kIdTranspose, kClass_TransposeTool, "Transpose");
  MakeOne(kIdRuler, kClass_BMRulerTool, "Ruler");
  MakeOne(kIdZoomIn, kClass_BMMagnifyTool, "MagnifyPlus", 1);
  MakeOne(kIdZoomOut, kClass_BMMagnifyTool, "MagnifyMinus", 0);
  MakeOne(kIdHand, kClass_BMHandTool, "Hand");
}

}  // namespace kip
