// The outline view's interaction: mouse tracking through the current tool,
// snapping, temporary tools, keys and nudges, zooming, the view's menu
// commands and its menu state.
#include "kip/views/outline_interaction.h"
#include "kip/views/font_commands.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "kip/app/class_setup.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/scrap.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/font_info.h"
#include "kip/model/hint_edit.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_knife.h"
#include "kip/model/path_select.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/layers.h"
#include "kip/views/lock_view.h"
#include "kip/views/outline_view.h"
#include "kip/views/tool_protocol.h"

namespace kip {
namespace {

// Kind of the latest snap, shared by every outline view: -1 for none, 1 for a point, 2 for a
// guide. SnapPoint compares against it so that a pointer resting on one target does not repeat the
// sound.
int32_t gLastSnap = -1;
SnapSoundHook gSnapSound = nullptr;
// The map is made on the first call and never destroyed, so lookups don't depend on the order in
// which static objects are built or torn down. It is keyed by palette id, and SetToolOfId stores a
// tool without retaining it.
std::map<int32_t, Obj>& ToolTable() {
  static auto* table = new std::map<int32_t, Obj>;  // the tools live for the run
  return *table;
}

// Interns each distinct text once and hands back the same name object afterwards. The key is a
// std::string, so equal text at two addresses shares one entry.
Obj NameOf(const char* text) {
  static auto* kept = new std::map<std::string, Obj>;
  auto it = kept->find(text);
  if (it == kept->end()) it = kept->emplace(text, InternMName(text)).first;
  return it->second;
}

Obj FontOf(Obj ch) { return ch ? TagDictGet(ch, tag::font) : nullptr; }
// Gives 0 for a null path and for an object that does not answer the message, so callers can read
// "> 0" as "there is an outline" without a check of their own.
int32_t TripleCount(Obj path) {
  return path && ObjectRespondsTo(path, sel::PathCountTriples) ? Send<sel::PathCountTriples_t>(path) : 0;
}
// Ties the busy cursor to a block: the destructor turns it off on an early return and on an
// exception alike. Copying is deleted because a copy's destructor would turn it off too soon.
struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};
uint32_t Flags(Obj v) { return OLViewFlags(v); }
// The layer being edited counts as shown even when its visibility bit is clear. For the other
// layers bit n stands for layer n, so layer 3 tests 0x8.
bool LayerShown(Obj v, int32_t layer) {
  return OLViewCurrentLayer(v) == layer || (OLViewVisibleLayers(v) & (1u << layer));
}
uint16_t Mods() { return AppModifiers(); }

// Runs body between a focus and an unfocus of the view. An exception unfocuses first and is then
// thrown on, so the two calls stay paired; results come back through the variables that body
// captures.
template <typename F>
void Focused(Obj v, F&& body) {
  Send<sel::MViewFocus_t>(v);
  try {
    body();
  } catch (...) {
    Send<sel::MViewUnfocus_t>(v);
    throw;
  }
  Send<sel::MViewUnfocus_t>(v);
}

// Performs a command on the glyph's own history; a failure frees it.
void Perform(Obj manager, Obj command, Obj ch) {
  // A null command means there was nothing to do, so callers may pass a builder's result straight
  // in.
  if (!command) return;
  if (!manager || !ch) {
    // Without a manager or glyph the command can never reach a history, so it is freed here
    // instead of being left with no owner.
    Send<sel::Free_t>(command);
    return;
  }
  // Held across the perform: the history takes its own reference, and a
  // failing perform leaves the command to this one.
  HeldRef hold(command);
  ViewPerformCharCommand(manager, command, ch);
}

// ---- snapping ----
int32_t SnapPoint(Obj v, FixPoint* p, bool sound) {
  // Moves p in place, trying the grid first, then points, then guides. Grid snapping alone still
  // returns -1; a point gives 1 and a guide gives 2, and those only when sound is set.
  Obj tool = OLViewCurrentTool(v);
  if (tool && ClassIsKindOf(ObjectGetClass(tool), kDizezevoToolClass)) return -1;
  Fixed tol = 0;
  // ViewPickTolerance is given no view, so it has to be asked while this one has the focus.
  Focused(v, [&] { tol = ViewPickTolerance(true); });
  // Points and guides are searched from the unsnapped position. Starting from the grid result
  // would measure the tolerance from a place the pointer never was.
  const FixPoint in = *p;
  int32_t result = -1;
  const uint32_t flags = Flags(v);
  if (flags & kOLSnapGrid) {
    const double g = EmScaleFromUserDouble(PrefGetValue(3));
    // A zero, negative, infinite or NaN preference leaves the grid without effect. The upper limit
    // below keeps the step within the range of Fixed.
    if (g > 0 && std::isfinite(g)) {
      const Fixed step = DoubleToFixed(std::min(g, 32767.0));
      p->x = OLViewGridFloor(p->x, step);
      p->y = OLViewGridFloor(p->y, step);
    }
  }
  bool snapped = false;
  Obj edit = OLViewEditObject(v);
  if ((flags & kOLSnapPoints) && edit) {
    snapped = CharSnapPoint(edit, nullptr, tol, in.x, in.y, p, kSnapAnchors);
    if (snapped && sound) result = 1;
  }
  // Guides are only tried when no point was caught, so a point wins over a guide even if the guide
  // is nearer.
  if (!snapped && (flags & kOLSnapGuides)) {
    if (Obj ch = OLViewCharacter(v))
      if (CharSnapPoint(ch, OLViewGuides(v), tol, in.x, in.y, p, kSnapLines) && sound) result = 2;
  }
  // The sound marks a change of kind. Results 1, 1, 1 play once, while 1, -1, 1 play twice because
  // the miss between them is stored too.
  if (result != -1 && result != gLastSnap && gSnapSound) {
    const uint8_t* general = PrefGetPtr(47);
    if (general && general[17]) gSnapSound(result);
  }
  // A call with sound off stores -1 here, so hovering makes the next audible snap sound again.
  gLastSnap = result;
  return result;
}

FixRect Bounds(Obj v) {
  // The rectangle is preset to 1000 units either way, which stands if the message leaves it
  // unfilled.
  FixRect r{-1000 * kFixedOne, -1000 * kFixedOne, 1000 * kFixedOne, 1000 * kFixedOne};
  Send<sel::MViewGetBounds_t>(v, &r);
  return r;
}
// The y axis points up, so bottom is the lower limit. Swapping the two would break std::clamp,
// which needs its low bound first.
void Clamp(Obj v, FixPoint* p) {
  const FixRect b = Bounds(v);
  p->x = std::clamp(p->x, b.left, b.right);
  p->y = std::clamp(p->y, b.bottom, b.top);
}

// ---- tracking facts ----
// The fact reaches every view of the glyph through the glyph's blackboard;
// the board goes on top of the stack for the post when it is not there.
void PostTrack(Obj v, const char* fact, Obj tool) {
  Obj ch = OLViewCharacter(v);
  Obj manager = DVGetDocMan(v);
  Obj bb = nullptr;
  if (ch && manager && ObjectIsKindOf(manager, kClass_KipDocMan))
    if (Obj lib = KipDocManCharBBs(manager)) bb = BLGetBB(lib, ch);
  // The board is pushed only when it is not already on top, and push remembers this so that the
  // pop below matches.
  const bool push = bb && AppTopBlackBoard() != bb;
  if (push) AppPushBB(bb);
  // A failing receiver is caught here so that the board can come off the stack before the failure
  // is raised again.
  const CaughtFailure f = CatchFailure([&] { PostFact(NameOf(fact), tool); });
  // Pops only if this board is still on top; otherwise the pop would take off a board that
  // somebody else pushed.
  if (push && AppTopBlackBoard() == bb) AppPopBB();
  if (f.failed) RaiseFailure(f.code, f.value);
  // Without a manager (or a board) the view hears its own step directly.
  if (!bb) Send<sel::BBReceiver_t>(v, NameOf(fact), tool);
}

// Accepts subclasses as well, and is false for null. Track facts for these tools go straight to
// the one view instead of over the glyph's blackboard.
bool IsDizezevo(Obj tool) { return tool && ClassIsKindOf(ObjectGetClass(tool), kDizezevoToolClass); }

// ---- mouse ----
int32_t MouseDown(Obj v, MouseEvent* ev) {
  // The event is in view coordinates and is converted before snapping. Unlike MouseMoved, the
  // press is not clamped to the bounds.
  FixPoint p{ev->x, ev->y};
  Send<sel::MViewPointFromView_t>(v, nullptr, ev->x, ev->y, &p);
  Obj tool = OLViewCurrentTool(v);
  if (!tool) return 1;
  // An exact class comparison: a subclass of the select tool counts as another tool here, so it is
  // snapped and gets no flag update.
  const bool select = ObjectGetClass(tool) == kClass_SelectTool;
  if (select && ObjectRespondsTo(tool, sel::ToolGetFlags)) {
    // Brings the tool's flags in line with the view at the start of each press, leaving other bits
    // alone. With 0x230 on the outline layer, points shown and preview off, the hint step gives
    // 0x210, the outline step 0x212, and the last two change nothing.
    int32_t f = Send<sel::ToolGetFlags_t>(tool);
    const int32_t layer = OLViewCurrentLayer(v);
    f = layer == kLayerHints ? (f | 0x21) : (f & ~0x21);
    f = layer == kLayerOutline ? (f | 0x202) : (f & ~0x202);
    f = (Flags(v) & kOLShowPoints) ? (f | 0x10) : (f & ~0x10);
    f = (Flags(v) & kOLPreview) ? (f | 0x4) : (f & ~0x4);
    Send<sel::ToolSetFlags_t>(tool, f);
  }
  Obj manager = DVGetDocMan(v);
  // The select tool receives the point exactly as clicked, since snapping first could move the
  // press away from the thing being picked.
  if (!select) SnapPoint(v, &p, true);
  Focused(v, [&] {
    if (ObjectRespondsTo(tool, sel::ToolBegin)) Send<sel::ToolBegin_t>(tool, p.x, p.y, manager, ev->kind);
  });
  if (IsDizezevo(tool))
    Send<sel::BBReceiver_t>(v, NameOf("TrackBegin"), tool);
  else
    PostTrack(v, "TrackBegin", tool);
  return 1;
}

void MouseMoved(Obj v, int16_t, Fixed x, Fixed y) {
  // Snapping comes before clamping because a snap can carry the point outside the bounds; the tool
  // then sees a point within them.
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  SnapPoint(v, &p, true);
  Clamp(v, &p);
  // During a drag the tool is read from the posted fact, while SnapPoint above asked the view for
  // its own current tool.
  Obj tool = PeekFact(CurToolFactName());
  if (!tool) return;
  // Tools that don't answer the question count as wanting autoscroll, see ToolAskWantsAutoscroll.
  if (ToolAskWantsAutoscroll(tool)) Send<sel::ApexViewAutoscroll_t>(v, p.x, p.y, 0, 0);
  Obj manager = DVGetDocMan(v);
  Focused(v, [&] {
    if (ObjectRespondsTo(tool, sel::ToolMoved)) Send<sel::ToolMoved_t>(tool, p.x, p.y, manager);
  });
  if (IsDizezevo(tool)) {
    Send<sel::BBReceiver_t>(v, NameOf("TrackMoved"), tool);
    // No fact goes out over the glyph's board in this branch, so the bars are redrawn directly.
    Send<sel::OLViewRedrawBars_t>(v);
  } else {
    PostTrack(v, "TrackMoved", tool);
  }
}

void MouseIdle(Obj v, Fixed x, Fixed y) {
  // Keeps a drag going while the pointer rests outside the visible part: each idle call repeats
  // the move, and with it the autoscroll.
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  FixRect vis;
  if (!Send<sel::MViewGetVisibleRect_t>(v, &vis)) return;
  // The unconverted x and y are passed on, because MouseMoved does its own conversion and would
  // otherwise convert twice.
  if (!FixRectContainsPoint(vis, p.x, p.y)) Send<sel::MRespMouseMoved_t>(v, 1, x, y);
}

void MouseUp(Obj v, Fixed, Fixed) {
  Obj tool = PeekFact(CurToolFactName());
  if (!tool) return;
  Obj manager = DVGetDocMan(v);
  CaughtFailure held;
  // A failure in the tool's last step is caught so that the end of tracking is still announced and
  // the view brought up to date.
  const CaughtFailure f = CatchFailure([&] {
    Focused(v, [&] {
      if (ObjectRespondsTo(tool, sel::ToolEnd)) Send<sel::ToolEnd_t>(tool, manager);
    });
  });
  if (f.failed) {
    // Code 0 is treated as a quiet abort: the view is redrawn and nothing is reported. Other codes
    // wait in held until the closing work is done.
    if (f.code == 0) {
      OLViewSetFlags(v, kOLDirty, kOLTracking);
      Send<sel::MViewInvalidate_t>(v, nullptr);
    } else {
      held = f;
    }
  }
  PostTrack(v, "TrackEnd", tool);
  // The second argument holds the flags to set and the third those to clear, so this ends the
  // tracking state and marks the readouts as stale.
  OLViewSetFlags(v, kOLReadoutsDirty, kOLTracking);
  Send<sel::ApexViewUpdate_t>(v);
  Send<sel::OLViewRedrawBars_t>(v);
  Send<sel::MViewSetCursor_t>(v, ToolAskCursor(tool));
  if (held.failed) RaiseFailure(held.code, held.value);
}

void MouseMoving(Obj v, int16_t kind, Fixed x, Fixed y) {
  // Follows the pointer with no drag in progress. The exit event is dropped, so the last position
  // inside the view stands.
  if (kind == kMouseExited) return;
  FixPoint p{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  SnapPoint(v, &p, false);
  Clamp(v, &p);
  Obj tool = OLViewCurrentTool(v);
  if (!tool) return;
  if (ObjectRespondsTo(tool, sel::ToolUp)) Send<sel::ToolUp_t>(tool, p.x, p.y, DVGetDocMan(v));
  // Posted directly, without putting the glyph's board on the stack as PostTrack does, so it
  // reaches whatever boards are there already.
  PostFact(NameOf("TrackUp"), tool);
}

// ---- temporary tools ----
void SetAppTool(Obj tool) { Send<sel::AAppSetTool_t>(ApplicationObject(), tool); }

void ModifiersChanged(Obj v, uint16_t mods) {
  Obj plus = ToolOfId(kToolIdMagnifyPlus), minus = ToolOfId(kToolIdMagnifyMinus);
  Obj current = OLViewCurrentTool(v);
  Obj temp = nullptr;
  const bool ctrl = (mods & kModControl) != 0, space = (mods & kModSpace) != 0, alt = (mods & kModAlt) != 0;
  // Order matters: Control with Space must be tested before either key alone. The last case lets a
  // magnify tool that is already current turn to minus while Alt is down.
  if (ctrl && space)
    temp = alt ? minus : plus;
  else if (ctrl)
    temp = ToolOfId(kToolIdSelect);
  else if (space)
    temp = ToolOfId(kToolIdHand);
  else if (mods && current && (current == plus || current == minus))
    temp = alt ? minus : plus;
  if (temp) {
    // Saved only once per run of modifiers. With a pen current, Control saves the pen and picks
    // select; adding Space picks magnify but leaves the pen saved, so letting go of everything
    // returns to the pen.
    if (!OLViewSavedTool(v)) OLViewSetSavedTool(v, current);
    if (temp != current) {
      // Minus is reached by way of plus unless plus is already current, so this path makes two
      // tool changes.
      if (temp == minus && current != plus && plus) SetAppTool(plus);
      SetAppTool(temp);
    }
  } else if (Obj saved = OLViewSavedTool(v)) {
    if (saved != OLViewCurrentTool(v)) SetAppTool(saved);
    // Cleared even when no switch was needed; a saved tool left behind would stop the next
    // modifier press from recording the tool then in use.
    OLViewSetSavedTool(v, nullptr);
  }
}

// ---- keys ----
void Nudge(Obj v, Fixed dx, Fixed dy) {
  // An empty selection returns early, so an arrow key does not put an empty command into the
  // history.
  Obj edit = OLViewEditObject(v);
  if (!edit || CharGetSelectionBounds(edit, nullptr, 0x1FF) == 0) return;
  const uint16_t mods = Mods();
  const bool shift = (mods & kModShift) != 0, caps = (mods & kModCapsLock) != 0;
  // Shift multiplies by ten, Caps Lock divides by ten, and both together cancel out. A step of 2
  // becomes 20 or 0.2. The product is formed in 64 bits and limited, so a large step cannot
  // overflow; the division truncates, so a raw value of 5 becomes 0.
  auto scale = [&](Fixed n) -> Fixed {
    if (shift && !caps) return static_cast<Fixed>(std::clamp<int64_t>(int64_t{n} * 10, -0x7FFFFFFF, 0x7FFFFFFF));
    if (caps && !shift) return n / 10;
    return n;
  };
  dx = scale(dx);
  dy = scale(dy);
  Fixed tol = 0;
  Focused(v, [&] { tol = ViewPickTolerance(true); });
  Matrix m;
  MatrixSetTranslate(&m, dx, dy);
  Obj manager = DVGetDocMan(v);
  // The whole move is one translation command, so one undo takes back one key press.
  Obj command = CharApplyEdit(edit, nullptr, kLayerSelection, 0, m, tol, manager, nullptr, 1016);
  Perform(manager, command, edit);
  Send<sel::OLViewUpdateInfo_t>(v);
  // Posts the same fact as a drag with the select tool, so views that follow drags follow nudges
  // as well.
  PostTrack(v, "TrackMoved", ToolOfId(kToolIdSelect));
}

std::string LayerKeys() {
  // The keys come in pairs, two for each of five layers. A string shorter than ten characters is
  // replaced as a whole rather than filled up, so pairs never mix.
  std::string keys(OutlineViewKeys());
  if (keys.size() < 10) keys = "oOtTgGhHbB";
  return keys;
}

// Digit keys and the grave accent choose a tool (palette ids).
int32_t ToolIdOfKey(int32_t key) {
  // The ids do not follow the digits ('2' gives 139), so they cannot be computed. OutlineToolKey
  // searches this switch backwards, so an id should appear in one row only; 0 means no tool.
  switch (key) {
    case '1': return 103;
    case '2': return 139;
    case '3': return 104;
    case '4': return 105;
    case '5': return 106;
    case '6': return 107;
    case '7': return 108;
    case '8': return 109;
    case '9': return 110;
    case '0': return 111;
    case '`': return 100;
    default: return 0;
  }
}

void KeyDown(Obj v, int32_t key) {
  // The nudge step is a preference in user units, converted to the font's em scale before use.
  const Fixed n = EmScaleFromUser(PrefGetValue(1));
  const uint16_t mods = Mods();
  switch (key) {
    // The codes in this switch are handled before the lock is looked at, so they work the same in
    // both states.
    case 0x1008:
    case 0x102E:
      Send<sel::OLViewRemoveSelection_t>(v, false, 170);
      return;
    case 0x1009:
      // Passing false deselects; the menu command sends true.
      Send<sel::OLViewSelectAll_t>(v, false);
      return;
    case 0x100A:
    case 0x100D:
      Send<sel::DoToggleLock_t>(v, 0, 0);
      return;
    // Swallowed here, so this code never reaches the type-ahead or the layer keys.
    case 0x1020:
      return;
    case 0x1025:
      return Nudge(v, -n, 0);
    case 0x1026:
      return Nudge(v, 0, n);
    case 0x1027:
      return Nudge(v, n, 0);
    case 0x1028:
      return Nudge(v, 0, -n);
    default:
      break;
  }
  // The lock decides what typing means: unlocked, a key looks up a glyph to show; locked, it
  // chooses a tool or a layer.
  const bool locked = !(Flags(v) & kOLUnlocked);
  if (!locked) {
    Obj ch = OLViewCharacter(v);
    Obj font = FontOf(ch);
    // Type-ahead takes keys from 1 to 0xFFF; codes from 0x1000 up are the special keys handled
    // above.
    if (!font || key >= 0x1000 || key <= 0) return;
    const int32_t number = TypeAheadGlyph(v, static_cast<char32_t>(key), font);
    // The number is checked against the font's glyph count before the glyph is fetched, so a
    // failed lookup or a number beyond the font changes nothing.
    if (number >= 0 && number < TagDictGetLong(font, tag::maxChars))
      if (Obj next = FontGetChar(font, number, nullptr, 1)) Send<sel::OLViewSwitchChar_t>(v, next);
    return;
  }
  // Caps Lock is left out on purpose: it does not block the key but changes its meaning further
  // down.
  const bool modifierKey = (mods & (kModShift | kModAlt | kModControl | kModSpace)) != 0;
  if (modifierKey || key >= 0x1000) return;
  const bool caps = (mods & kModCapsLock) != 0;
  // With Caps Lock on, digits skip the tool choice and are compared with the layer keys instead.
  if (!caps)
    if (const int32_t id = ToolIdOfKey(key)) {
      if (Obj tool = ToolOfId(id)) SetAppTool(tool);
      // The key is used up even when no tool is registered under its id, so it does not go on to
      // the layer keys.
      return;
    }
  const std::string keys = LayerKeys();
  // Position i in the string gives layer i / 2. With the default keys 'g' is at 4 and 'G' at 5, so
  // both mean layer 2.
  for (size_t i = 0; i + 1 < keys.size() && i < 10; i += 2) {
    // The cast matters for characters above 127, which would be negative where char is signed and
    // never equal the key.
    if (key != static_cast<uint8_t>(keys[i]) && key != static_cast<uint8_t>(keys[i + 1])) continue;
    const int32_t layer = static_cast<int32_t>(i / 2);
    Obj list = OLViewLayerList(v);
    if (!list || layer >= MListSize(list)) return;
    if (!caps) {
      // The fact is posted if either the board or this view disagrees with the choice; picking the
      // layer already in use posts nothing.
      if (PeekFactInteger(NameOf("SelectedLayer")) != layer || OLViewCurrentLayer(v) != layer)
        PostFactInteger(NameOf("SelectedLayer"), layer);
    } else {
      // Caps Lock turns the layer keys into visibility switches, and the current layer stays as it
      // is.
      const bool visible = (LayerListFlags(list, layer) & kLayerFlagVisible) != 0;
      OLViewSetLayerVisible(v, layer, !visible);
      PostFactInteger(NameOf("LayerInfoChanged"), layer);
    }
    return;
  }
}

// ---- zooming ----
void Zoom(Obj v, Fixed scale, Fixed cx, Fixed cy) {
  Fixed mn = 0, mx = 0;
  Send<sel::ApexViewGetScale_t>(v, &mn, nullptr, &mx, nullptr);
  // Limits are applied only when they make sense; std::clamp is undefined if the low bound is
  // above the high one.
  if (mn > 0 && mx >= mn) scale = std::clamp(scale, mn, mx);
  // Set from the clamped scale, so the menu shows the size actually reached and not the one asked
  // for.
  if (MMenu* m = ActiveMenu()) m->SetValue(700, Send<sel::OLViewMagnifyIndex_t>(kClass_OutlineView, scale));
  // This method replaces ApexViewZoom for the outline view, so the base class must be named; a
  // plain Send would come back here without end.
  SendAs<sel::ApexViewZoom_t>(kClass_ApexView, v, scale, cx, cy);
  OLViewSetFlags(v, kOLDirty, 0);
  Send<sel::MViewSetCursor_t>(v, ToolAskCursor(OLViewCurrentTool(v)));
}

// ---- menu commands ----
int32_t MenuValueOr(int element, int32_t fallback) {
  // The fallback covers both a missing menu and a menu without the element, so commands also work
  // when sent from elsewhere.
  if (MMenu* m = ActiveMenu())
    for (const MenuElement& e : m->Elements())
      if (e.number == element) return e.value;
  return fallback;
}

void ViewOption(Obj v, int element, uint32_t flag, int pref, bool redraw) {
  // The menu's value decides if the item exists; otherwise the flag is flipped: set gives 0, clear
  // gives 1. The flag, the preference and the display all follow this one value.
  const int32_t value = MenuValueOr(element, (Flags(v) & flag) ? 0 : 1);
  if (value)
    OLViewSetFlags(v, flag, 0);
  else
    OLViewSetFlags(v, 0, flag);
  // The snap options pass false because they change how the pointer behaves and nothing that is
  // drawn.
  if (redraw) {
    OLViewSetFlags(v, kOLDirty, 0);
    Send<sel::MViewInvalidate_t>(v, nullptr);
  }
  PrefSetValue(pref, value ? 1 : 0);
}

FixRect SelectionBounds(Obj edit, int32_t* count) {
  SelectionSummary s;
  // With no edit object the count is 0 and the rectangle is just the summary's initial one, so
  // callers should check the count before using the bounds.
  const int32_t n = edit ? CharGetSelectionBounds(edit, &s, 0x1FF) : 0;
  if (count) *count = n;
  return s.overall;
}

void ReplacePath(Obj v, Obj ch, Obj path, uint16_t label) {
  Obj manager = DVGetDocMan(v);
  Obj command = Send<sel::NewCommand_t>(kClass_TDictCmd, manager, label);
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::TDCPutObj_t>(command, ch, tag::path, 0, path);
    Send<sel::TDCDictChanged_t>(command, ch, tag::path);
  });
  // Until Perform is called the command belongs to this function, so a failure while filling it
  // must free it here.
  if (f.failed) {
    Send<sel::Free_t>(command);
    RaiseFailure(f.code, f.value);
  }
  Perform(manager, command, ch);
}

// A deep copy of the edit object changed by op, then its path put back as
// one command.
template <typename Op>
void OnCopy(Obj v, uint16_t label, Op&& op) {
  Obj edit = OLViewEditObject(v);
  if (!edit) return;
  // The change is made on a copy, so if op fails halfway the glyph's own outline is untouched. The
  // reference is held until the command has been performed.
  Obj copy = ObjectRetain(CharCloneDeep(edit));
  const CaughtFailure f = CatchFailure([&] {
    op(copy);
    Obj path = TagDictGet(copy, tag::path);
    if (path) {
      // Tidied before it goes into the command, so undo and redo move between finished outlines.
      PathTidy(path, FontOf(edit));
      ReplacePath(v, edit, path, label);
    }
  });
  ObjectRelease(copy);
  if (f.failed) RaiseFailure(f.code, f.value);
}

void ApplyPointOp(Obj v, uint32_t op, uint16_t label) {
  Obj edit = OLViewEditObject(v);
  if (!edit || CharGetSelectionBounds(edit, nullptr, 1) == 0) return;
  OnCopy(v, label, [&](Obj copy) {
    PointEditResult hit;
    // Limits the operation to selected points; the walk itself passes over all of the copy's
    // triples.
    hit.key = kKeySelection;
    CharPathForAllTriples(copy, op, &hit);
  });
}

// A direction of 1 turns the selected contours clockwise and 0 counter-clockwise; a negative value
// means no choice and is ignored.
void SetDirection(Obj v, int32_t direction) {
  Obj edit = OLViewEditObject(v);
  // Without a selected contour there is nothing to turn (and no command).
  if (direction < 0 || !edit || CharGetSelectionBounds(edit, nullptr, 0x3) == 0) return;
  BusyCursorScope busy;
  OnCopy(v, 1006, [&](Obj copy) { CharSetSelectedDirection(copy, direction == 1); });
  OLViewSetFlags(v, kOLReadoutsDirty, 0);
}

// Returns false when nothing was selected, which CmdClearAction uses to hand the command on to the
// base class.
bool RemoveSelection(Obj v, bool merge, uint16_t label) {
  Obj edit = OLViewEditObject(v);
  if (!edit || CharGetSelectionBounds(edit, nullptr, 0x1FF) == 0) return false;
  Obj manager = DVGetDocMan(v);
  // The command builder's flag has the opposite sense of merge, hence the negation.
  Obj command = CharDeleteSelectionCmd(edit, !merge, manager, label);
  Perform(manager, command, edit);
  // The path is fetched again after the command, which may have put a different path object into
  // the glyph.
  if (Obj path = TagDictGet(edit, tag::path)) PathTidy(path, FontOf(edit));
  return true;
}

void SelectAll(Obj v, bool select) {
  Obj edit = OLViewEditObject(v);
  if (!edit) return;
  // Alt redirects the command to hints, but only while the hint layer is shown, so hints out of
  // sight are not selected unnoticed.
  if ((Mods() & kModAlt) && LayerShown(v, kLayerHints)) {
    CharHintSelectAll(OLViewCharacter(v), select);
  } else {
    PointEditResult r;
    CharPick(edit, kFixRectEmpty, 0, select ? 2 : 0, 0, &r);
  }
  OLViewSetFlags(v, kOLDirty | kOLReadoutsDirty, 0);
  Send<sel::MViewInvalidate_t>(v, nullptr);
  // The selection has already changed by now, so a failure in this follow-up call to the manager
  // is dropped rather than reported.
  if (Obj m = DVGetDocMan(v)) CatchFailure([&] { Send<sel::DMGetSetXForm_t>(m, nullptr, nullptr, false); });
}

// A null matrix duplicates in place. The copies end up selected and the originals not, so the next
// command acts on the copies.
void DuplicateSelection(Obj v, const Matrix* m, uint16_t label) {
  Obj edit = OLViewEditObject(v);
  if (!edit || CharGetSelectionBounds(edit, nullptr, 0x1FF) == 0) return;
  BusyCursorScope busy;
  Obj manager = DVGetDocMan(v);
  Obj command = Send<sel::NewCommand_t>(kClass_TDictCmd, manager, label);
  Obj whole = nullptr, part = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    Obj path = TagDictGet(edit, tag::path);
    if (path && CharGetSelectionBounds(edit, nullptr, 0x3) > 0) {
      whole = ObjectRetain(Send<sel::Clone_t>(path));
      part = ObjectRetain(PathCopySelection(path));
      if (m) PathTransformSelection(part, kKeyWholePath, 0, *m, nullptr);
      PointEditResult r;
      // The deselection must come before the copies are added; afterwards it would clear their
      // selection too.
      PathSelectAt(whole, kFixRectEmpty, 0, 0, 0, &r);
      PathListAddPaths(whole, part);
      Send<sel::TDCPutObj_t>(command, edit, tag::path, 0, whole);
      Send<sel::TDCDictChanged_t>(command, edit, tag::path);
    }
  });
  ObjectRelease(part);
  ObjectRelease(whole);
  // Both paths are released by now on success and failure alike; only the command still needs
  // freeing when a step failed.
  if (f.failed) {
    Send<sel::Free_t>(command);
    RaiseFailure(f.code, f.value);
  }
  Perform(manager, command, edit);
}

void CmdDuplicate(Obj v, int32_t, int16_t) {
  Obj manager = DVGetDocMan(v);
  if (!manager) return;
  Obj x = nullptr;
  uint8_t flag = 0;
  // The last argument chooses the direction of the call: true reads the stored transform and its
  // flag, false stores them.
  Send<sel::DMGetSetXForm_t>(manager, &x, &flag, true);
  // If the transform is missing or its flag is clear, it is stored with the flag set and read
  // back. The reference in keep holds the object across the store.
  if (!x || !flag) {
    HeldRef keep(x);
    Obj same = x;
    uint8_t set = 1;
    Send<sel::DMGetSetXForm_t>(manager, &same, &set, false);
    Send<sel::DMGetSetXForm_t>(manager, &x, &flag, true);
  }
  Matrix m;
  if (x) Send<sel::XformGetMatrix_t>(x, &m);
  // A transform that is still missing after all this gives a plain copy in place.
  DuplicateSelection(v, x ? &m : nullptr, 220);
}

void CmdClone(Obj v, int32_t, int16_t) {
  if (Obj manager = DVGetDocMan(v)) {
    // A new transform is stored with its flag set, so a Duplicate that follows does not pick up
    // the one used before.
    Obj x = ObjectRetain(Send<sel::NewXform_t>(kClass_Xform, nullptr));
    uint8_t flag = 1;
    // A failure to store it is dropped, and the clone itself still goes ahead.
    CatchFailure([&] { Send<sel::DMGetSetXForm_t>(manager, &x, &flag, false); });
    ObjectRelease(x);
  }
  DuplicateSelection(v, nullptr, 230);
}

void CmdAlign(Obj v, int32_t, int16_t modifiers) {
  Obj edit = OLViewEditObject(v);
  SelectionSummary s;
  // Aligning needs at least two selected points.
  if (!edit || CharGetSelectionBounds(edit, &s, 1) < 2) return;
  const FixRect& b = s.points;
  const bool alt = (modifiers & kModAlt) != 0 || (Mods() & kModAlt) != 0;
  // The points are lined up along the direction in which they spread least, and a tie goes to x.
  // For (10, 0) and (14, 100) the width 4 is below the height 100, so both get x = 10, or x = 14
  // with Alt.
  const bool onX = (b.right - b.left) <= (b.top - b.bottom);
  const Fixed value = onX ? (alt ? b.right : b.left) : (alt ? b.top : b.bottom);
  Obj manager = DVGetDocMan(v);
  Perform(manager, CharAlignPointsCmd(edit, manager, onX ? 1 : 0, value), edit);
}

void CmdNextChar(Obj v, int step) {
  Obj ch = OLViewCharacter(v);
  Obj font = FontOf(ch);
  if (!font) return;
  const int32_t max = TagDictGetLong(font, tag::maxChars);
  // Rules out an empty font, for which the wrap below would give -1.
  if (max <= 0) return;
  int32_t n = TagDictGetLong(ch, tag::charNum) + step;
  // Wraps at both ends: with 256 glyphs, one step past 255 gives 0 and one step before 0 gives
  // 255.
  if (n >= max) n = 0;
  if (n < 0) n = max - 1;
  if (Obj next = FontGetChar(font, n, nullptr, 1)) Send<sel::OLViewSwitchChar_t>(v, next);
  if (Obj w = Send<sel::MViewGetWindow_t>(v); w && ObjectIsKindOf(w, kClass_VNWindow))
    if (Obj parent = WinGetParent(w); parent && parent != w)
      if (Obj content = Send<sel::MWinGetContentView_t>(parent)) Send<sel::MViewInvalidate_t>(content, nullptr);
}

void CmdMagnify(Obj v, int32_t, int16_t) {
  // Without a menu row the fallback is 4, which is the 100% row in the list that UpdateMenus
  // fills.
  const int32_t row = MenuValueOr(700, 4);
  const Fixed scale = Send<sel::OLViewMagnifyScale_t>(v, row);
  Obj edit = OLViewEditObject(v);
  int32_t n = 0;
  const FixRect sb = SelectionBounds(edit, &n);
  FixPoint c;
  // Zooms around the selection if there is one, otherwise around the middle of what is visible, so
  // the place being worked on stays in view.
  if (n > 0) {
    FixRectCenter(sb, &c);
  } else {
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    FixRectCenter(vis, &c);
  }
  // Sent through the view and not to the base class, so Zoom applies the scale limits and updates
  // the menu.
  Send<sel::ApexViewZoom_t>(v, scale, c.x, c.y);
}

void CmdCopy(Obj v, int32_t argument, int16_t modifiers) {
  Obj edit = OLViewEditObject(v);
  // With nothing selected the base class handles the copy, using the unchanged arguments.
  if (!edit || CharGetSelectionBounds(edit, nullptr, 0x1FF) == 0) {
    SendAs<sel::DoCopy_t>(kClass_VNView, v, argument, modifiers);
    return;
  }
  Obj copies = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  const CaughtFailure f = CatchFailure([&] {
    Obj copy = CharCloneDeep(edit);
    // Put into the list before it is filled in, so the list is the one object to release whatever
    // fails later.
    MListInsLast(copies, copy);
    TagDictPutLong(copy, tag::pasteBits, 0, -1);
    if (TagDictKnown(copy, tag::hints)) TagDictRemove(copy, tag::hints);
    if (Obj path = TagDictGet(edit, tag::path)) {
      // The deep copy holds the full outline; replacing it with the selected part leaves only what
      // was chosen on the clipboard.
      Obj part = PathCopySelection(path);
      HeldRef holdPart(part);
      TagDictPutObj(copy, tag::path, 0, part);
    }
    // The notice trail: the font's, with the provenance line added when
    // the font has a notice (the user's name and organisation only as the
    // preferences give them).
    Obj font = FontOf(edit);
    Obj old = font ? TagDictGet(font, tag::NoticeTrail) : nullptr;
    // The trail is cloned because a line may be added to it, and the font's own trail must not
    // grow when something is copied.
    Obj trail = old ? Send<sel::Clone_t>(old) : NewOidArray(0);
    HeldRef holdTrail(trail);
    const char* notice = font ? TagDictGetCStr(font, tag::Notice) : nullptr;
    if (notice && *notice) {
      Obj line = NewMStringValue(ProvenanceLine(font).c_str());
      HeldRef holdLine(line);
      // The line is added only if it is not there yet, so repeated copying does not pile up
      // duplicates.
      if (!StrListContains(trail, line)) OidArrayAppend(trail, line);
    }
    TagDictPutObj(copy, tag::NoticeTrail, 0, trail);
    const bool alt = (modifiers & kModAlt) != 0 || (Mods() & kModAlt) != 0;
    ClipboardPutObject(alt ? 10 : kClipboardReplaceScrap, copies);
  });
  ObjectRelease(copies);
  if (f.failed) RaiseFailure(f.code, f.value);
}

// A pasted glyph merged into the target (the edit object's character or
// an edit command standing in for it): its contours are added, selected,
// to the deselected outline; its bitmaps go to the template character.
int32_t PasteCharInto(Obj v, Obj pasted, Obj target) {
  if (!pasted || !target) return 0;
  Obj font = FontOf(OLViewCharacter(v));
  // Deselected first, so that after the merge the pasted contours stand out as the selection.
  if (Obj path = TagDictGet(target, tag::path)) {
    PointEditResult r;
    PathSelectAt(path, kFixRectEmpty, 0, 0, 0, &r);
  }
  bool pastedPath = false;
  Obj from = TagDictGet(pasted, tag::path);
  if (from && TripleCount(from) > 0) {
    Obj own = TagDictGet(target, tag::path);
    // Noted before the merge, because afterwards the target always has contours.
    const bool wasEmpty = !own || TripleCount(own) == 0;
    // The contours are joined in a copy and the target receives it in one step, so a failure while
    // joining leaves the target's outline in place.
    Obj merged = ObjectRetain(own ? Send<sel::Clone_t>(own) : NewCompPathObject());
    const CaughtFailure f = CatchFailure([&] {
      Obj part = Send<sel::Clone_t>(from);
      HeldRef holdPart(part);
      PathListAddPaths(merged, part);
      PathTidy(merged, font);
      TagDictPutObj(target, tag::path, 0, merged);
      Send<sel::TagDictChanged_t>(target, tag::path);
      // Only a target with no outline takes over the pasted width and style; a glyph already drawn
      // keeps its own.
      if (wasEmpty) {
        if (TagDictKnown(pasted, tag::width)) {
          TagDictPutMReal(target, tag::width, 0, TagDictGetMReal(pasted, tag::width));
          Send<sel::TagDictChanged_t>(target, tag::width);
        }
        if (Obj style = TagDictGet(pasted, tag::style)) {
          Obj copy = Send<sel::Clone_t>(style);
          HeldRef holdStyle(copy);
          TagDictPutObj(target, tag::style, 0, copy);
        }
      }
    });
    ObjectRelease(merged);
    if (f.failed) RaiseFailure(f.code, f.value);
    pastedPath = true;
  }
  Obj bits = TagDictGet(pasted, tag::bits);
  bool pastedBits = false;
  // A glyph that brought an outline adds its bitmaps only if the target has some already; a glyph
  // with bitmaps alone always tries.
  if (bits && (!pastedPath || TagDictGet(target, tag::bits))) {
    Obj tmpl = OLViewTemplate(v);
    Obj into = target;
    // An edit command is pointed at the template character and then written to as before, so the
    // change is recorded for that character. A plain character is swapped for the template itself.
    if (ObjectIsKindOf(target, kClass_EDictCommand)) {
      if (tmpl) Send<sel::SetChar_t>(target, tmpl);
    } else {
      into = tmpl;
    }
    Obj list = into ? TagDictGet(into, tag::bits) : nullptr;
    // Bitmaps go only into a template that holds a bitmap list; said as
    // what it is, never as running out of memory.
    if (!list) RaiseFailure(kFailPasteNoBitmapList, 0);
    Obj copy = ObjectRetain(MListCloneDeep(list));
    const CaughtFailure f = CatchFailure([&] {
      // The bitmaps may come as a list or as one single object; both end up as entries of the
      // copied list.
      if (ObjectIsKindOf(bits, kClass_MList)) {
        for (int32_t i = 0; i < MListSize(bits); ++i)
          if (Obj b = MListAt(bits, i)) MListInsLast(copy, b);
      } else {
        MListInsLast(copy, bits);
      }
      TagDictPutObj(into, tag::bits, 0, copy);
      Send<sel::TagDictChanged_t>(into, tag::bits);
    });
    ObjectRelease(copy);
    if (f.failed) RaiseFailure(f.code, f.value);
    pastedBits = true;
  }
  // A glyph with neither outline nor bitmap, such as a space, still has its width to give.
  if (!pastedPath && !pastedBits && TagDictKnown(pasted, tag::width)) {
    TagDictPutMReal(target, tag::width, 0, TagDictGetMReal(pasted, tag::width));
    Send<sel::TagDictChanged_t>(target, tag::width);
  }
  return 0;
}

void CmdClearAction(Obj v, int32_t label) {
  if (!RemoveSelection(v, false, static_cast<uint16_t>(label))) SendAs<sel::DoClearAction_t>(kClass_VNView, v, label);
}

void HintCmd(Obj v, uint16_t number, int32_t value) {
  Obj ch = OLViewCharacter(v);
  if (!ch) return;
  FontWaitForHints(TagDictGet(ch, tag::font));  // the open's own hints come first
  HintCommandRun(v, ch, DVGetDocMan(v), number, value);
}

// The menu number is a template argument because a method is installed as a plain function and has
// nowhere to keep it. Only 920 carries a value, its check mark.
template <uint16_t N>
void HintMenu(Obj v, int32_t, int16_t) {
  Send<sel::OLViewHintCommand_t>(v, N, N == 920 ? MenuValueOr(920, 0) : 0);
}

// Fits an arranging function that takes just the command to the callback form ViewDoCharCommand
// expects; its result is dropped.
template <bool (*Fn)(Obj)>
void Arrange(Obj command, intptr_t, int32_t) {
  Fn(command);
}

// ---- menu state ----
void UpdateMenus(Obj v, bool fixed) {
  MMenu* menu = ActiveMenu();
  if (!menu) return;
  // Only the key view may write to the shared menu, otherwise several open outline views would
  // overwrite each other's state.
  if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) != v) return;
  // This part does not depend on the selection, so it runs only when the caller asks for it.
  if (fixed) {
    for (int item : {250, 310, 320, 330, 360, 610, 600, 630, 620, 690, 700, 520, 522, 260, 576, 580, 270, 280, 770,
                     660, 680})
      menu->SetEnable(item, true);
    menu->SetEnable(590, false);
    menu->SetEnable(215, false);
    menu->SetEnable(775, false);  // no bitmap strikes in this build
    // The magnification rows: 6.25 % to 1600 %, a separator, zoom in and
    // zoom out.
    static const char* const kRows[] = {"6.25%", "12.5%", "25%", "50%", "100%", "200%",
                                        "400%",  "800%",  "1600%", "-", "Zoom in", "Zoom out"};
    // Another window (the bitmap window) may have filled the list with its
    // own twelve rows.
    if (menu->GetItemCount(700) != 12 || menu->GetText(700, 0) != kRows[0]) {
      menu->DeleteAll(700);
      for (int i = 0; i < 12; ++i) menu->InsertItem(700, i, kRows[i], false);
    }
    menu->SetValue(700, Send<sel::OLViewMagnifyIndex_t>(kClass_OutlineView, OLViewScale(v)));
  }
  Obj ch = OLViewCharacter(v);
  if (Obj font = FontOf(ch)) DocUpdateMenuStates(TagDictGet(font, tag::document));
  Obj edit = OLViewEditObject(v);
  Obj manager = DVGetDocMan(v);
  // Both a missing command and number 1021 come out as 0, which disables the item, so 1021 is
  // never offered for undo or redo.
  auto numberOf = [](Obj cmd) -> int {
    if (!cmd) return 0;
    const int n = Send<sel::CmdGetNumber_t>(cmd);
    return n == 1021 ? 0 : n;
  };
  const int undo = manager ? numberOf(Send<sel::DMCmdStkGetUndoCmd_t>(manager)) : 0;
  const int redo = manager ? numberOf(Send<sel::DMCmdStkGetRedoCmd_t>(manager)) : 0;
  menu->SetEnable(120, undo != 0);
  menu->SetEnable(130, redo != 0);
  MenuSetUndoRedo(*menu, undo, 120);
  MenuSetUndoRedo(*menu, redo, 130);
  Obj tmpl = OLViewTemplate(v);
  const bool templateBits = tmpl && TagDictGet(tmpl, tag::bits);
  Obj path = edit ? TagDictGet(edit, tag::path) : nullptr;
  // A glyph counts as having content if it has contours or if its template holds bitmaps.
  const bool content = templateBits || (path && TripleCount(path) > 0);
  SelectionSummary s;
  const int32_t selection = edit ? CharGetSelectionBounds(edit, &s, 0x1FF) : 0;
  const int32_t points = s.pointCount;
  for (int item : {140, 150, 190, 410, 400, 200, 430, 420, 390, 340}) menu->SetEnable(item, content);
  for (int item : {440, 450, 500}) menu->SetEnable(item, points > 0);
  menu->SetEnable(180, true);
  menu->SetEnable(160, true);
  menu->SetEnable(170, selection > 0);
  // These need either one selected point exactly or nothing selected at all; two points, or
  // another kind of selection, turn them off.
  for (int item : {271, 295}) menu->SetEnable(item, content && (points == 1 || selection == 0));
  menu->SetEnable(510, selection > 0);
  if (points > 0 && path) {
    // Collects the flags of all selected anchors. One curve point among them gives row 0,
    // otherwise one tangent gives row 2, and only a selection with neither gives row 1.
    // DoPointType reads the same rows.
    uint16_t types = 0;
    const int32_t n = TripleCount(path);
    for (int32_t i = 0; i < n; ++i) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(path, i, &t);
      if (t.anchor.flags & kPointSelected) types |= t.anchor.flags;
    }
    menu->SetValue(510, (types & kPointCurve) ? 0 : (types & kPointTangent) ? 2 : 1);
  }
  for (int item : {272, 300}) menu->SetEnable(item, false);
  menu->SetEnable(465, path && TripleCount(path) > 0);
  menu->SetEnable(460, points >= 2);
  if (points > 0) {
    int32_t autoCurve = 0;
    // The check mark speaks for a single point: it is on if either of its handles is automatic.
    // For several points it stays off.
    if (points == 1 && path) {
      int32_t first = -1;
      if (PathFirstSelectedTriple(path, &first)) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(path, first, &t);
        autoCurve = ((t.in.flags | t.out.flags) & kPointAutoControl) ? 1 : 0;
      }
    }
    menu->SetValue(500, autoCurve);
  }
  for (int item : {790, 800, 810, 820, 490, 470, 480, 220, 230}) menu->SetEnable(item, selection > 0);
  const int32_t hf = edit ? CharSelectionFlags(edit) : 0;
  // Pairs each hint item with the selection bit it needs: flags of 0x21 enable 830 and 880 and
  // turn the others off.
  const struct {
    int item;
    int32_t bit;
  } hints[] = {{830, 0x1}, {840, 0x2}, {850, 0x4}, {860, 0x8}, {880, 0x20}, {890, 0x40}, {900, 0x80}};
  for (auto h : hints) menu->SetEnable(h.item, hf != 0 && (hf & h.bit));
  if (hf != 0) menu->SetEnable(910, (hf & 0x100) != 0);
  const bool contours = ch && TagDictGet(ch, tag::path) && TripleCount(TagDictGet(ch, tag::path)) > 0;
  menu->SetEnable(920, contours);
  // Checked while bit 0x400 is clear; HintMenu later reads this value and passes it along with
  // command 920.
  menu->SetValue(920, ch && !(CharSelectionFlags(ch) & 0x400) ? 1 : 0);
  menu->SetEnable(380, templateBits && GetFontCommandDialogs().autoTrace != nullptr);
  menu->Update();
}

void ToggleLock(Obj v, int32_t, int16_t) {
  if (Flags(v) & kOLUnlocked)
    OLViewSetFlags(v, 0, kOLUnlocked);
  else
    OLViewSetFlags(v, kOLUnlocked, 0);
  // Flags are read again after the change, and the lock bar is told the opposite sense: true means
  // locked.
  if (Obj lock = OLViewLockBar(v); lock && ObjectRespondsTo(lock, sel::SetLockInfo))
    Send<sel::SetLockInfo_t>(lock, !(Flags(v) & kOLUnlocked));
  Send<sel::OLViewRedrawBars_t>(v);
}

}  // namespace

void SetToolOfId(int32_t id, Obj tool) { ToolTable()[id] = tool; }
// Uses find and not the index operator, which would add an empty entry for each unknown id asked
// about.
Obj ToolOfId(int32_t id) {
  auto it = ToolTable().find(id);
  return it == ToolTable().end() ? nullptr : it->second;
}
// Autoscroll is the default: a null tool, or one that does not answer the question, gives true.
bool ToolAskWantsAutoscroll(Obj tool) {
  return tool && ObjectRespondsTo(tool, sel::ToolWantsAutoscroll) ? Send<sel::ToolWantsAutoscroll_t>(tool) : true;
}

// Rounds down to a multiple of step, also below zero: with step 10, 17 gives 10 and -3 gives -10.
// A step of 0 or less returns the value unchanged. The limit matters near the edge, where -32765
// would become -32770 and is held at -32767.
Fixed OLViewGridFloor(Fixed value, Fixed step) {
  if (step <= 0) return value;
  const double s = FixedToDouble(step);
  const double r = s * std::floor(FixedToDouble(value) / s);
  return DoubleToFixed(std::clamp(r, -32767.0, 32767.0));
}
int32_t OLViewLastSnapResult() { return gLastSnap; }
// Forgets the last snap, so the next hit sounds even if it is of the same kind.
void OLViewResetSnapResult() { gLastSnap = -1; }
// A null hook turns the sound off; snapping itself is unaffected.
void SetSnapSoundHook(SnapSoundHook hook) { gSnapSound = hook; }

// Binds the functions above to the outline view's class. They call one another largely by message,
// so this must have run before the view receives events.
void InstallOutlineInteraction() {
  const ClassIndex c = kClass_OutlineView;
  SetMethod<sel::MRespMouseDown_t>(c, &MouseDown);
  SetMethod<sel::MRespMouseMoved_t>(c, &MouseMoved);
  SetMethod<sel::MRespMouseIdle_t>(c, &MouseIdle);
  SetMethod<sel::MRespMouseUp_t>(c, &MouseUp);
  SetMethod<sel::ApexViewMouseMoving_t>(c, &MouseMoving);
  SetMethod<sel::MRespModifiersChanged_t>(c, &ModifiersChanged);
  SetMethod<sel::MRespKeyDown_t>(c, &KeyDown);
  SetMethod<sel::ApexViewZoom_t>(c, &Zoom);
  SetMethod<sel::OLViewSnapPoint_t>(c, &SnapPoint);
  SetMethod<sel::OLViewUpdateMenus_t>(c, &UpdateMenus);
  SetMethod<sel::OLViewSelectAll_t>(c, &SelectAll);
  SetMethod<sel::OLViewRemoveSelection_t>(c, &RemoveSelection);
  SetMethod<sel::OLViewDuplicateSelection_t>(c, &DuplicateSelection);
  SetMethod<sel::OLViewApplyPointOp_t>(c, &ApplyPointOp);
  SetMethod<sel::OLViewSetDirection_t>(c, &SetDirection);
  SetMethod<sel::OLViewHintCommand_t>(c, &HintCmd);
  SetMethod<sel::OLViewReplacePath_t>(c, &ReplacePath);

  // Lambdas installed as methods cannot capture anything, so each one spells out its menu item,
  // flag and preference number.
  SetMethod<sel::DoPreview_t>(c, [](Obj v, int32_t, int16_t) { ViewOption(v, 250, kOLPreview, 18, true); });
  SetMethod<sel::DoShowPoints_t>(c, [](Obj v, int32_t, int16_t) { ViewOption(v, 260, kOLShowPoints, 19, true); });
  SetMethod<sel::DoSnapToPoint_t>(c, [](Obj v, int32_t, int16_t) { ViewOption(v, 310, kOLSnapPoints, 22, false); });
  SetMethod<sel::DoSnapToGuides_t>(c, [](Obj v, int32_t, int16_t) { ViewOption(v, 320, kOLSnapGuides, 21, false); });
  SetMethod<sel::DoSnapToGrid_t>(c, [](Obj v, int32_t, int16_t) { ViewOption(v, 330, kOLSnapGrid, 20, false); });
  SetMethod<sel::DoToggleLock_t>(c, &ToggleLock);
  SetMethod<sel::DoNextChar_t>(c, [](Obj v, int32_t, int16_t) { CmdNextChar(v, +1); });
  SetMethod<sel::DoPrevChar_t>(c, [](Obj v, int32_t, int16_t) { CmdNextChar(v, -1); });
  auto point = [](Obj v, bool forward) {
    Obj edit = OLViewEditObject(v);
    Obj path = edit ? TagDictGet(edit, tag::path) : nullptr;
    if (!path) return;
    PathSelectNeighbour(path, forward);
    OLViewSetFlags(v, kOLDirty | kOLReadoutsDirty, 0);
    Send<sel::MViewInvalidate_t>(v, nullptr);
  };
  // The static pointer makes the shared helper reachable from the two lambdas below, which may use
  // statics but not captured locals.
  static void (*const kPoint)(Obj, bool) = point;
  SetMethod<sel::DoNextPoint_t>(c, [](Obj v, int32_t, int16_t) { kPoint(v, true); });
  SetMethod<sel::DoPrevPoint_t>(c, [](Obj v, int32_t, int16_t) { kPoint(v, false); });
  SetMethod<sel::DoMagnify_t>(c, &CmdMagnify);
  SetMethod<sel::DoSelectAll_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::OLViewSelectAll_t>(v, true); });
  SetMethod<sel::DoClockwise_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::OLViewSetDirection_t>(v, 1); });
  SetMethod<sel::DoCounterClockwise_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::OLViewSetDirection_t>(v, 0); });
  SetMethod<sel::DoToggleClockwise_t>(c, [](Obj v, int32_t, int16_t) {
    Obj edit = OLViewEditObject(v);
    if (!edit) return;
    // Only a direction of exactly 1 turns to 0; every other answer turns to 1.
    Send<sel::OLViewSetDirection_t>(v, CharSelectedContourDirection(edit) == 1 ? 0 : 1);
  });
  SetMethod<sel::DoPointType_t>(c, [](Obj v, int32_t, int16_t) {
    const int32_t row = MenuValueOr(510, 0);
    // Translates the menu row into the bit that ApplyPointOp passes on; a row outside 0 to 2 gives
    // 0x1.
    const uint32_t type = row == 0 ? 0x2 : row == 1 ? 0x8 : row == 2 ? 0x4 : 0x1;
    Send<sel::OLViewApplyPointOp_t>(v, type | 0x20, 1007);
  });
  SetMethod<sel::DoAutocurve_t>(c, [](Obj v, int32_t, int16_t) {
    Send<sel::OLViewApplyPointOp_t>(v, MenuValueOr(500, 0) ? 0x41 : 1, 500);
  });
  SetMethod<sel::DoRetractBCPs_t>(c, [](Obj v, int32_t, int16_t) {
    Obj edit = OLViewEditObject(v);
    if (!edit || CharGetSelectionBounds(edit, nullptr, 1) == 0) return;
    BusyCursorScope busy;
    Obj manager = DVGetDocMan(v);
    Perform(manager, CharRetractBCPsCmd(edit, manager), edit);
  });
  SetMethod<sel::DoMergePoints_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::OLViewRemoveSelection_t>(v, true, 470); });
  // Split points: the selected anchors open their contours, one command
  // (490) replacing the outline, then the outline is tidied.
  SetMethod<sel::DoSplitPoints_t>(c, [](Obj v, int32_t, int16_t) {
    Obj edit = OLViewEditObject(v);
    if (!edit || CharGetSelectionBounds(edit, nullptr, 1) == 0) return;
    // A null result means there is nothing to replace, so no command is made.
    Obj split = PathSplitSelected(TagDictGet(edit, tag::path));
    if (!split) return;
    // Holds the new outline until the end of the function, across the filling and performing of
    // the command.
    HeldRef hold(split);
    BusyCursorScope busy;
    Obj manager = DVGetDocMan(v);
    Obj command = NewCommand(kClass_TDictCmd, manager, 490);
    Send<sel::TDCPutObj_t>(command, edit, tag::path, kTagTypeObj, split);
    Send<sel::TDCDictChanged_t>(command, edit, tag::path);
    Perform(manager, command, edit);
    if (Obj path = TagDictGet(edit, tag::path)) PathTidy(path, TagDictGet(edit, tag::font));
  });
  SetMethod<sel::DoAlignPoints_t>(c, &CmdAlign);
  SetMethod<sel::DoDuplicate_t>(c, &CmdDuplicate);
  SetMethod<sel::DoClone_t>(c, &CmdClone);
  SetMethod<sel::DoClearAction_t>(c, &CmdClearAction);
  SetMethod<sel::DoCopy_t>(c, &CmdCopy);
  SetMethod<sel::PasteChar_t>(c, &PasteCharInto);
  SetMethod<sel::DoBringToFront_t>(c, [](Obj v, int32_t, int16_t) {
    // Arrange is instantiated with the function to run, so these four entries differ only in that
    // function and in the command number.
    ViewDoCharCommand(v, &Arrange<&CharBringToFront>, 0, 790);
  });
  SetMethod<sel::DoSendToBack_t>(c, [](Obj v, int32_t, int16_t) {
    ViewDoCharCommand(v, &Arrange<&CharSendToBack>, 0, 800);
  });
  SetMethod<sel::DoBringForward_t>(c, [](Obj v, int32_t, int16_t) {
    ViewDoCharCommand(v, &Arrange<&CharBringForward>, 0, 810);
  });
  SetMethod<sel::DoSendBackward_t>(c, [](Obj v, int32_t, int16_t) {
    ViewDoCharCommand(v, &Arrange<&CharSendBackward>, 0, 820);
  });
  SetMethod<sel::DoMakeVerticalStemHint_t>(c, &HintMenu<830>);
  SetMethod<sel::DoMakeHorizontalStemHint_t>(c, &HintMenu<840>);
  SetMethod<sel::DoMakeVerticalSerifHint_t>(c, &HintMenu<850>);
  SetMethod<sel::DoMakeHorizontalSerifHint_t>(c, &HintMenu<860>);
  SetMethod<sel::DoBuildSerif_t>(c, &HintMenu<880>);
  SetMethod<sel::DoSplitSerif_t>(c, &HintMenu<890>);
  SetMethod<sel::DoChangeHintDirection_t>(c, &HintMenu<900>);
  SetMethod<sel::DoAutoHint_t>(c, &HintMenu<920>);
  SetMethod<sel::DoMakeDiagonalHint_t>(c, [](Obj, int32_t, int16_t) {});
}

// The inverse of ToolIdOfKey, found by trying each key in turn, so the two cannot drift apart. An
// id with no key gives 0.
char32_t OutlineToolKey(int32_t toolId) {
  // The literal's closing zero is visited as well; it maps to id 0 and returns 0, the same answer
  // as finding nothing.
  for (char32_t key : U"`1234567890")
    if (ToolIdOfKey(static_cast<int32_t>(key)) == toolId) return key;
  return 0;
}

}  // namespace kip
