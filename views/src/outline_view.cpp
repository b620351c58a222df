// OutlineView: state, layers, overlays and drawing of the outline window's
// view, with the few commands that set-up and resizing need.
#include "kip/views/outline_view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/model/char_ops.h"
#include "kip/model/encoding.h"
#include "kip/model/feedback.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/platform/canvas.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/edit_drawing.h"
#include "kip/views/font_window.h"
#include "kip/views/info_view.h"
#include "kip/views/layers.h"
#include "kip/views/lock_view.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_window.h"
#include "kip/views/overlay.h"
#include "kip/views/tool_protocol.h"

namespace kip {
namespace {

// Byte offsets of the view's own fields in its instance data. The four-byte slot at 160 is split
// into two 16-bit fields, the current layer and the visible mask. The edit, tracking and
// saved-tool fields are stored uncounted through SetO; the other object fields are filled through
// Hold, and FreeView must release each of those.
constexpr size_t kEdit = 108, kChar = 112, kGuidesChar = 116, kTemplate = 120, kFontBB = 124, kTracking = 128,
                 kSavedTool = 132, kCurTool = 136, kRoot = 140, kTop = 144, kInfo = 148, kLock = 152,
                 kLayers = 156, kCurLayer = 160, kVisible = 162, kFlags = 164, kAttach = 168, kWheel = 172;
// Must equal the end of the last field: the wheel remainder at 172 plus its four bytes gives 176.
// A new field has to raise this number too.
constexpr int16_t kOutlineViewSize = 176;
constexpr int16_t kFailNoMemory = -108;

// One flag shared by all outline views, not one per view; view set-up clears it before the first
// fit.
bool gRefitting = false;

Obj O(Obj v, size_t off) { return GetObjField(v->data, off); }
// Plain store that takes and releases no reference here. Use it for fields that borrow an object
// something else keeps alive; counted fields go through Hold.
void SetO(Obj v, size_t off, Obj o) { SetObjField(v->data, off, o); }
// Holds a new counted reference in a field, releasing the old one.
void Hold(Obj v, size_t off, Obj o) {
  // The new object is retained before the old one is released, so storing the object that is
  // already there cannot free it in between.
  Obj old = O(v, off);
  SetO(v, off, ObjectRetain(o));
  ObjectRelease(old);
}
uint32_t Flags(Obj v) { return GetField<uint32_t>(v->data, kFlags); }
// The clear mask is applied before the set mask, so a bit named in both ends up set.
void SetFlagBits(Obj v, uint32_t set, uint32_t clear = 0) {
  SetField<uint32_t>(v->data, kFlags, (Flags(v) & ~clear) | set);
}
// The attachment bits record which registrations and pushes this view has made. Teardown consults
// them so that it undoes just what was done, and set-up consults several of them to avoid doing a
// thing twice.
uint32_t Att(Obj v) { return GetField<uint32_t>(v->data, kAttach); }
void SetAtt(Obj v, uint32_t set, uint32_t clear = 0) { SetField<uint32_t>(v->data, kAttach, (Att(v) & ~clear) | set); }
int32_t CurLayer(Obj v) { return GetField<uint16_t>(v->data, kCurLayer); }
// Bit n stands for layer n, which is why layer numbers above 15 are refused in Receive.
uint16_t Visible(Obj v) { return GetField<uint16_t>(v->data, kVisible); }

// The fact names the view uses are held for the run: a name that only a
// blackboard's receiver list holds would go with that list's last entry.
Obj NameOf(const char* text) {
  // Keyed by the text itself, not by the pointer passed in, so equal literals in different places
  // find the same name object. Receive depends on this: it tells facts apart by comparing name
  // pointers.
  static std::map<std::string, Obj> kept;
  auto it = kept.find(text);
  if (it == kept.end()) it = kept.emplace(text, InternMName(text)).first;
  return it->second;
}

// Null passes through both helpers, so DocOf(FontOf(ch)) needs no checks between the steps; a
// character without a font, or a font without a document, simply gives null.
Obj FontOf(Obj ch) { return ch ? TagDictGet(ch, tag::font) : nullptr; }
Obj DocOf(Obj font) { return font ? TagDictGet(font, tag::document) : nullptr; }

// The current layer counts as shown even when its visible bit is off. With the mask at 7, layers 0
// to 2 show, and layer 3 shows only while it is the current one.
bool LayerShown(Obj v, int32_t layer) { return CurLayer(v) == layer || (Visible(v) & (1u << layer)); }

// A style for characters that have none: a black keyline or fill.
Obj DefaultStyle() {
  // Made on first use, then retained for the rest of the run. The same object is handed to every
  // character without a style, so callers must not alter it.
  static Obj style = [] {
    Obj s = NewStyleOf(kStyleFillWinding, 0, false, 0, 0, 0, kStyleKeepWidth);
    ObjectRetain(s);
    return s;
  }();
  return style;
}
Obj StyleOf(Obj ch) {
  Obj s = ch ? TagDictGet(ch, tag::style) : nullptr;
  return s ? s : DefaultStyle();
}

// The template character: the background's character of the same number,
// when the document has one (looked up, never made).  The background is a
// dictionary of characters by number (a BackgroundFont) or a font of its
// own with one under "chars".
Obj TemplateOf(Obj doc, int32_t number) {
  Obj bg = doc ? TagDictGet(doc, tag::background) : nullptr;
  if (!bg) return nullptr;
  // The dictionary test comes first because the two kinds keep their characters differently: one
  // is the character table itself, the other holds the table under a tag. A background of any
  // other kind gives no template.
  Obj chars = ObjectIsKindOf(bg, kClass_LODict)  ? bg
              : ObjectIsKindOf(bg, kClass_TagDict) ? TagDictGet(bg, tag::chars)
                                                   : nullptr;
  if (!chars || !ObjectIsKindOf(chars, kClass_LODict) || !LODictKnown(chars, number)) return nullptr;
  Obj ch = LODictGet(chars, number);
  return ch && ObjectIsKindOf(ch, kClass_GenericCharacter) ? ch : nullptr;
}

FixRect VisibleRect(Obj v) {
  FixRect r;
  if (!Send<sel::MViewGetVisibleRect_t>(v, &r)) return kFixRectEmpty;
  return r;
}

// The view's canvas scale (pixels per internal unit).
Fixed ScaleOf(Obj v) {
  // The value starts at one so that a message that writes nothing still yields a usable scale. The
  // out arguments are, in order, minimum, current and maximum; null is passed for those not
  // wanted.
  Fixed cur = kFixedOne;
  Send<sel::ApexViewGetScale_t>(v, nullptr, &cur, nullptr, nullptr);
  return cur;
}

// Each draw procedure calls this first. The layers are meant to be composed in the overlay
// buffers, so a draw aimed at any other canvas ends in a failure instead of painting the window.
void RequireOffscreen() {
  Obj c = PortGetCanvas();
  if (!c || !ObjectIsKindOf(c, kClass_OffscreenCanvas)) RaiseFailure(kFailDrawNotOffscreen, 0);
}

// Overlays carry one integer of client data. BuildOverlays stores the view's object handle there,
// and this turns it back into the view.
Obj ViewOfData(intptr_t data) { return ObjectFromHandle(static_cast<uint32_t>(data)); }

// Runs the body between a save and a restore of the port's graphics state. The state is restored
// on a throw as well, and the exception goes on to the caller, so saves and restores stay
// balanced.
template <typename F>
void Saved(F&& body) {
  PortSave();
  try {
    body();
  } catch (...) {
    PortRestore();
    throw;
  }
  PortRestore();
}

// General preference byte 18: antialiased drawing of the glyph.
bool PrefAntialias() {
  const uint8_t* general = PrefGetPtr(47);
  // Without the preference block, drawing is antialiased.
  return general ? general[18] != 0 : true;
}

// ---- draw procedures ----
void DrawBackground(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  // Bottom layer. The fill covers the whole visible area whether or not hints show, so it wipes
  // out the previous picture; the result is set before the early return for that reason.
  RequireOffscreen();
  Obj v = ViewOfData(data);
  const FixRect vis = VisibleRect(v);
  Saved([&] {
    PortSetForeGray(0x10000);
    PortFillRect(vis);
  });
  *result = vis;
  Obj ch = O(v, kChar);
  if (!ch || !LayerShown(v, kLayerHints)) return;
  // Hints are brought up to date only when the layer shows and the character's flag says they are
  // stale. A failure there is caught and dropped, so the rest of the picture still gets drawn.
  if (!(TagDictGetLong(ch, tag::flags) & kCharHintsCurrent)) CatchFailure([&] { CharEnsureHints(ch); });
  Saved([&] {
    DrawFontZoneBands(ch, 3, result);
    DrawCharHintBands(ch, 7, result);
  });
}

void DrawTemplate(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  RequireOffscreen();
  Obj v = ViewOfData(data);
  Obj t = O(v, kTemplate);
  // With no template, or with its layer hidden, the procedure returns before writing to the
  // result.
  if (!t || !LayerShown(v, kLayerTemplate)) return;
  const FixRect vis = VisibleRect(v);
  Saved([&] {
    PortSetLineWidth(0);
    // The box only collects what the drawing calls report. It is then dropped, because the whole
    // visible area is given as the result.
    FixRect box = kFixRectEmpty;
    DrawInterpolationPartners(O(v, kChar), &box);
    Send<sel::DrawCharKeyline_t>(StyleOf(t), t, 0x8000, &box);
    DrawTemplateBitmaps(t, vis, &box);
  });
  *result = vis;
}

void DrawGuides(Obj, intptr_t data, uint16_t, uint16_t count, const FixRect* list, FixRect* result) {
  RequireOffscreen();
  Obj v = ViewOfData(data);
  Obj ch = O(v, kChar);
  if (!ch || !LayerShown(v, kLayerGuides)) return;
  const FixRect vis = VisibleRect(v);
  Obj font = FontOf(ch);
  Saved([&] {
    PortSetPenMode(0);
    PortSetForeGray(0x8000);
    PortSetLineWidth(0);
    // Both setters return the previous setting. Those values are kept and put back at the end of
    // the block, after the guides character has been drawn with the same pen.
    const bool device = PortSetDeviceLineWidth(true);
    const Fixed dash = 2 * kFixedOne;
    PortSetDash(1, &dash, 0);
    const bool aa = PortSetAntialias(false);
    const Fixed width = TagDictGetMReal(ch, tag::width);
    // Two vertical lines over the full visible height: one at the character's origin and one at
    // its advance width.
    for (Fixed x : {Fixed{0}, width}) {
      PortNewPath();
      PortMoveTo(x, vis.bottom);
      PortLineTo(x, vis.top);
      PortStroke();
    }
    if (font) {
      // The descent is stored as a positive distance and negated here: a font with descent 200 and
      // ascent 800 gets lines at -200, 0 and 800.
      for (Fixed y : {-TagDictGetMReal(font, tag::descent), Fixed{0}, TagDictGetMReal(font, tag::ascent)}) {
        PortNewPath();
        PortMoveTo(vis.left, y);
        PortLineTo(vis.right, y);
        PortStroke();
      }
    }
    // The guides character's guidelines with the same crisp dashed pen.
    if (Obj g = O(v, kGuidesChar)) {
      FixRect box = kFixRectEmpty;
      Send<sel::DrawCharKeyline_t>(StyleOf(g), g, 0x8000, &box);
    }
    PortSetAntialias(aa);
    PortSetDeviceLineWidth(device);
  });
  *result = vis;
  // When the caller passes rectangles, the reported area is cut down to the first of them; the
  // others are not looked at. If the first does not meet the visible area, the result is empty.
  if (count && list) {
    FixRect cut;
    if (!FixRectIntersect(vis, list[0], &cut)) cut = kFixRectEmpty;
    *result = cut;
  }
}

void DrawOutline(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  RequireOffscreen();
  Obj v = ViewOfData(data);
  Obj ch = O(v, kChar);
  // The outline shows when its character is the edit object or when bit 0 of the mask is set. The
  // hints layer also edits the character, so the outline stays in view while hints are current,
  // even if its own layer is hidden.
  if (!ch || !(O(v, kEdit) == ch || (Visible(v) & 1))) return;
  Saved([&] {
    PortSetAntialias(PrefAntialias());
    FixRect box = kFixRectEmpty;
    // Preview draws the character with its style; otherwise a zero-width keyline is drawn. Both
    // fall back to the shared default style through StyleOf.
    if (Flags(v) & kOLPreview) {
      Send<sel::DrawCharWithStyle_t>(StyleOf(ch), ch, &box, false);
    } else {
      PortSetLineWidth(0);
      Send<sel::DrawCharKeyline_t>(StyleOf(ch), ch, 0, &box);
    }
    *result = VisibleRect(v);
  });
}

// Topmost layer: hint markers, the edit object's points and, during a drag, the tool's feedback.
// It sits above the lower buffer, so DragStep can redraw it alone for each mouse move.
void DrawSelection(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  RequireOffscreen();
  Obj v = ViewOfData(data);
  const FixRect vis = VisibleRect(v);
  *result = vis;
  Obj ch = O(v, kChar), edit = O(v, kEdit);
  const bool tracking = (Flags(v) & kOLTracking) != 0;
  Obj tool = O(v, kTracking);
  Saved([&] {
    PortSetAntialias(PrefAntialias());
    if (ch && LayerShown(v, kLayerHints)) {
      // Hints are not recomputed during a drag; the markers show what the character holds until
      // tracking ends.
      if (!tracking && !(TagDictGetLong(ch, tag::flags) & kCharHintsCurrent))
        CatchFailure([&] { CharEnsureHints(ch); });
      DrawFontZoneMarkers(ch, O(v, kLayers), 3, true, result);
      DrawCharHintArrows(ch, O(v, kLayers), 7, result);
    }
    // During a drag the points are left to the tool unless it answers that it does not draw
    // handles. A tool that gives no answer counts as drawing them, so the points are not drawn
    // twice.
    if ((Flags(v) & kOLShowPoints) && edit && (!tracking || !ToolAskDrawsHandles(tool))) {
      FixPoint base{0, 0};
      if (TagDictGetPoint(edit, tag::basePoint, &base)) {
        DrawPointMarker(8, base.x, base.y, false);
        FixRect b;
        // A rectangle of no size at the base point is widened by the handle size, so the reported
        // area covers the marker and not just its centre.
        FixRectSetFromPoints(&b, base.x, base.y, base.x, base.y);
        RectOutsetHandle(&b);
        FixRectUnion(*result, b, result);
      }
      if (Obj path = TagDictGet(edit, tag::path)) {
        // Begin and end must pair up, so the end is also called when drawing the selection throws.
        FeedbackBegin();
        try {
          FeedbackSelection(path, 0, result);
        } catch (...) {
          FeedbackEnd();
          throw;
        }
        FeedbackEnd();
      }
    }
    if (tracking && tool) {
      FixRect r = vis;
      // Direct feedback is asked for only when preview is on and the edit object is the shown
      // character; a template or guides object being edited does not qualify.
      const bool direct = (Flags(v) & kOLPreview) && edit == ch;
      ToolAskGrafFeedback(tool, DVGetDocMan(v), direct, &r);
      FixRectUnion(*result, r, result);
    }
  });
}

// ---- set-up ----
Obj BuildOverlays(Obj v) {
  const intptr_t data = ObjectHandle(v);
  const FixRect unit{0, 0, kFixedOne, kFixedOne};
  Obj bg = NewOverlay(nullptr);
  Send<sel::OVSetDrawProc_t>(bg, &DrawBackground, data);
  Obj tmpl = NewOverlay(bg);
  Send<sel::OVSetDrawProc_t>(tmpl, &DrawTemplate, data);
  Obj guides = NewOverlay(tmpl);
  Send<sel::OVSetDrawProc_t>(guides, &DrawGuides, data);
  Obj outline = NewOverlay(guides);
  Send<sel::OVSetDrawProc_t>(outline, &DrawOutline, data);
  Obj lower = NewBufferOverlay(0, 0, kFixedOne, kFixedOne, unit, 32, outline);
  Obj top = NewOverlay(lower);
  Send<sel::OVSetDrawProc_t>(top, &DrawSelection, data);
  Obj root = NewBufferOverlay(0, 0, kFixedOne, kFixedOne, unit, 32, top);
  Hold(v, kTop, top);
  Hold(v, kRoot, root);
  return root;
}

Obj BuildLayers(Obj ch) {
  Obj list = Send<sel::NewMList_t>(static_cast<ClassIndex>(kClass_MList));
  // One bit per layer, so 7 makes the first three visible and leaves hints hidden, since 7 >> 3 is
  // 0. NewView stores the same 7 in the view's mask, and the two must agree. The order of the adds
  // fixes each layer's index.
  constexpr uint32_t mask = 7;
  LayerListAdd(list, "Outline", ch, (mask & 1) | kLayerFlagActive);
  LayerListAdd(list, "Template", nullptr, (mask >> 1) & 1);
  LayerListAdd(list, "Guides", nullptr, (mask >> 2) & 1);
  LayerListAdd(list, "Hints", ch, (mask >> 3) & 1);
  return list;
}

void SetLayerObject(Obj list, int32_t i, Obj o) {
  // A null list or an index past its end is ignored, so SetCharacter can pass whatever list it was
  // given.
  if (!list || i >= MListSize(list)) return;
  if (Obj layer = MListAt(list, i)) Send<sel::GetSetLayerInfo_t>(layer, nullptr, &o, nullptr, false);
}

int32_t MenuValue(int32_t item) {
  MMenu* m = ActiveMenu();
  // Without an active menu every item reads as 0, so a view made then starts with preview, points
  // and snapping off.
  return m ? m->GetValue(item) : 0;
}

Obj NewView(ClassIndex cls, Obj character, Obj info, Obj lock) {
  if (!character) RaiseFailure(kFailNoMemory, 0);  // an outline view always shows a character
  Obj v = NewDocumentView(cls, FixRect{0, 0, kFixedOne, kFixedOne});
  // All set-up runs under one catch. On failure the half-built view is freed and the original
  // failure is raised again; the free has its own catch so that a second failure cannot hide the
  // first.
  const CaughtFailure f = CatchFailure([&] {
    // Pairs each menu item with the flag it controls. BecomeKey writes the same items back from
    // the flags, so a new option needs an entry in both places.
    const uint32_t menuBits[][2] = {{250, kOLPreview}, {260, kOLShowPoints}, {310, kOLSnapPoints},
                                    {320, kOLSnapGuides}, {330, kOLSnapGrid}};
    uint32_t flags = 0;
    for (auto& [item, bit] : menuBits)
      if (MenuValue(static_cast<int32_t>(item))) flags |= bit;
    BuildOverlays(v);
    Obj layers = BuildLayers(character);
    Hold(v, kLayers, layers);
    Hold(v, kInfo, info);
    Hold(v, kLock, lock);
    // The layer must be set before the character, because SetCharacter picks the edit object from
    // it.
    SetField<uint16_t>(v->data, kCurLayer, 0);
    SetField<uint16_t>(v->data, kVisible, 7);
    SetO(v, kSavedTool, nullptr);
    Hold(v, kCurTool, PeekFact(CurToolFactName()));
    // This store replaces the whole flag word. It comes before the character is set because
    // SetCharacter adds the readouts-dirty bit, which a later store would wipe out.
    SetField<uint32_t>(v->data, kFlags, flags | kOLInfoShown | kOLDirty);
    Send<sel::OLViewSetCharacter_t>(v, character, layers);
  });
  if (f.failed) {
    CatchFailure([&] { Send<sel::Free_t>(v); });
    RaiseFailure(f.code, f.value);
  }
  return v;
}

// Outline and hints both edit the shown character; template and guides edit their own objects and
// may give null. The edit field is an uncounted alias of one of the three held fields, so it must
// be recomputed whenever one of them is replaced.
void UpdateEditObject(Obj v) {
  const int32_t layer = CurLayer(v);
  Obj edit = layer == kLayerTemplate ? O(v, kTemplate) : layer == kLayerGuides ? O(v, kGuidesChar) : O(v, kChar);
  SetO(v, kEdit, edit);
}

// Finds the guides and template that belong to the character and swaps in whatever differs. A view
// that already has a document manager must be detached first, as SwitchChar does: SetDocMan looks
// in these same fields for the objects to unregister.
void SetCharacter(Obj v, Obj ch, Obj list) {
  // The frame runs from -1000 to 1000 units both ways and the draw origin is moved to match, which
  // leaves room for drawing on every side of the glyph's origin.
  Send<sel::MViewSetFrame_t>(v, FixRect{-1000 * kFixedOne, -1000 * kFixedOne, 1000 * kFixedOne, 1000 * kFixedOne});
  Send<sel::MViewSetDrawOrigin_t>(v, -1000 * kFixedOne, -1000 * kFixedOne);
  Obj font = FontOf(ch), doc = DocOf(font);
  Obj guides = doc ? TagDictGet(doc, tag::guides) : nullptr;
  if (guides && !ObjectIsKindOf(guides, kClass_GenericCharacter)) guides = nullptr;
  Obj tmpl = TemplateOf(doc, TagDictGetLong(ch, tag::charNum));
  // The picture and readouts are marked stale only if at least one of the three objects changed;
  // setting the same character again costs no redraw.
  bool changed = false;
  if (ch != O(v, kChar)) {
    Hold(v, kChar, ch);
    SetLayerObject(list, kLayerOutline, ch);
    SetLayerObject(list, kLayerHints, ch);
    changed = true;
  }
  if (guides != O(v, kGuidesChar)) {
    Hold(v, kGuidesChar, guides);
    SetLayerObject(list, kLayerGuides, guides);
    changed = true;
  }
  if (tmpl != O(v, kTemplate)) {
    Hold(v, kTemplate, tmpl);
    SetLayerObject(list, kLayerTemplate, tmpl);
    changed = true;
  }
  UpdateEditObject(v);
  if (changed) SetFlagBits(v, kOLDirty | kOLReadoutsDirty);
}

// ---- contexts ----
// The blackboards a view pushed, in order (kept beside the view object):
// a view pops only what it pushed, and only while it is on top, so that
// windows handing the key over in any order leave the stack sound.
std::map<uint32_t, std::vector<std::pair<uint32_t, Obj>>>& Pushed() {
  static std::map<uint32_t, std::vector<std::pair<uint32_t, Obj>>> pushed;
  return pushed;
}
// Call this straight after the push: it records whatever blackboard is on top at that moment as
// the one this view has to pop.
void NotePush(Obj v, uint32_t bit) {
  SetAtt(v, bit);
  Pushed()[ObjectHandle(v)].push_back({bit, AppTopBlackBoard()});
}

// Pushes the font's blackboard first, then guides, template and character, leaving out the edit
// object, which goes last and so ends on top. While the template is being edited the order is
// font, guides, character, template. The bits make a second call push nothing that is already
// there.
void PushContexts(Obj v) {
  Obj m = DVGetDocMan(v);
  Obj edit = O(v, kEdit);
  if (!(Att(v) & kAttPushFont) && O(v, kFontBB)) {
    AppPushBB(O(v, kFontBB));
    NotePush(v, kAttPushFont);
  }
  if (!m) return;
  const struct {
    size_t off;
    uint32_t bit;
  } order[] = {{kGuidesChar, kAttPushGuides}, {kTemplate, kAttPushTemplate}, {kChar, kAttPushChar}};
  for (auto [off, bit] : order) {
    Obj c = O(v, off);
    if (c && c != edit && !(Att(v) & bit)) {
      Send<sel::DMCharBBsPush_t>(m, c);
      NotePush(v, bit);
    }
  }
  if (edit && !(Att(v) & kAttPushEdit)) {
    Send<sel::DMCharBBsPush_t>(m, edit);
    NotePush(v, kAttPushEdit);
  }
}
void PopContexts(Obj v) {
  auto it = Pushed().find(ObjectHandle(v));
  if (it != Pushed().end()) {
    // Walks the record backwards, since the last push is on top. An entry is popped only if it is
    // the top one and more than one blackboard remains, so the base blackboard stays and another
    // view's push is not removed.
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
      if (AppBlackBoardDepth() > 1 && AppTopBlackBoard() == e->second) AppPopBB();
    Pushed().erase(it);
  }
  // The bits go together with the record, so the next PushContexts starts from nothing.
  SetAtt(v, 0, kAttPushFont | kAttPushEdit | kAttPushChar | kAttPushTemplate | kAttPushGuides);
}

// ---- document manager ----
const char* const kTrackFacts[] = {"TrackBegin", "TrackMoved", "TrackEnd"};

// Moves the view from one document manager to another: undo every registration with the old one,
// let the superclass store the new one, then register again. Passing null just detaches, which is
// how SwitchChar and FreeView use it.
void SetDocMan(Obj v, Obj manager) {
  // A copy of the bits on entry. The tests below read this copy while the live field is cleared
  // step by step.
  const uint32_t bits = Att(v);
  Send<sel::MViewSetCursor_t>(v, nullptr);
  if (Obj old = DVGetDocMan(v)) {
    if (bits & kAttInterp) {
      BBRequestRemove(AppBaseBlackBoard(), NameOf("UpdateInterpLink"), v);
      SetAtt(v, 0, kAttInterp);
    }
    const struct {
      size_t off;
      uint32_t track, bb, info;
    } chars[] = {{kChar, kAttTrackChar, kAttBBChar, kAttInfoChar},
                 {kTemplate, kAttTrackTemplate, kAttBBTemplate, kAttInfoTemplate},
                 {kGuidesChar, kAttTrackGuides, kAttBBGuides, kAttInfoGuides}};
    for (auto [off, track, bb, info] : chars) {
      Obj c = O(v, off);
      if (!c) continue;
      if (bits & track) {
        // The fact requests are withdrawn before the character's blackboard is detached, while it
        // is still attached to the old manager.
        for (const char* n : kTrackFacts) Send<sel::DMCharBBsRequestRemove_t>(old, c, 0, NameOf(n), v);
        SetAtt(v, 0, track);
      }
      if (Obj bar = O(v, kInfo); bar && (bits & info) && ObjectRespondsTo(bar, sel::InfoRequestRemove))
        Send<sel::InfoRequestRemove_t>(bar, old, c);
      SetAtt(v, 0, info);
      if (bits & bb) {
        Send<sel::DMDetachCharBB_t>(old, c);
        SetAtt(v, 0, bb);
      }
    }
    if (Obj fbb = O(v, kFontBB)) {
      if (bits & kAttFontBB) {
        // The same order as for the characters: requests off first, then the detach, and the
        // view's own reference to the font blackboard last.
        BBRequestRemove(fbb, NameOf("DictChanged"), v);
        BBRequestRemove(fbb, NameOf("EmChanged"), v);
        SetAtt(v, 0, kAttFontBB);
      }
      Send<sel::DMDetachFontBB_t>(old);
      Hold(v, kFontBB, nullptr);
    }
  }
  // The superclass call sits between the two halves because the part above needs the old manager
  // and the part below the new one.
  SendAs<sel::DVSetDocMan_t>(kClass_VNView, v, manager);
  if (!manager) return;
  const struct {
    size_t off;
    uint32_t track, bb, info;
  } chars[] = {{kChar, kAttTrackChar, kAttBBChar, kAttInfoChar},
               {kTemplate, kAttTrackTemplate, kAttBBTemplate, kAttInfoTemplate},
               {kGuidesChar, kAttTrackGuides, kAttBBGuides, kAttInfoGuides}};
  for (auto [off, track, bb, info] : chars) {
    Obj c = O(v, off);
    if (!c) continue;
    if (!(Att(v) & bb)) {
      Send<sel::DMAttachCharBB_t>(manager, c);
      SetAtt(v, bb);
    }
    for (const char* n : kTrackFacts) Send<sel::DMCharBBsRequestAdd_t>(manager, c, 0, NameOf(n), v, sel::BBReceiver);
    SetAtt(v, track);
    if (Obj bar = O(v, kInfo); bar && ObjectRespondsTo(bar, sel::InfoRequestAdd)) {
      Send<sel::InfoRequestAdd_t>(bar, manager, c);
      SetAtt(v, info);
    }
  }
  if (Obj fbb = Send<sel::DMAttachFontBB_t>(manager)) {
    Hold(v, kFontBB, fbb);
    BBRequestAdd(fbb, NameOf("DictChanged"), v, sel::BBReceiver);
    BBRequestAdd(fbb, NameOf("EmChanged"), v, sel::BBReceiver);
    SetAtt(v, kAttFontBB);
  }
  BBRequestAdd(AppBaseBlackBoard(), NameOf("UpdateInterpLink"), v, sel::BBReceiver);
  SetAtt(v, kAttInterp);
}

// ---- key view ----
// The view's layer list goes to the layers palette through "LayerList".
// A resigning view leaves its list there (the next key outline view
// replaces it) rather than posting none.
void PostLayerList(Obj list) { PostFact(NameOf("LayerList"), list); }
int32_t MagnifyIndex(ClassIndex, Fixed scale);
void BecomeKey(Obj v) {
  Obj font = FontOf(O(v, kChar));
  if (font) {
    // The em scale is one shared setting, not kept per view, so the key view loads its own font's
    // values. This must precede the magnification menu value below, which is worked out through
    // that scale.
    EmScaleSetUserEm(TagDictGetMReal(font, tag::UserEm));
    EmScaleSetEm(TagDictGetMReal(font, tag::em));
  }
  SetFactRouting(true);
  PostLayerList(O(v, kLayers));
  PostFactInteger(NameOf("SelectedLayer"), CurLayer(v));
  SetHintLayerList(O(v, kLayers));
  // The bit keeps a view that becomes key twice in a row from asking for the same facts twice.
  if (!(Att(v) & kAttKeyFacts)) {
    for (const char* n : {"SelectedLayer", "LayerInfoChanged", "CurTool"})
      BBRequestAdd(AppBaseBlackBoard(), NameOf(n), v, sel::BBReceiver);
    SetAtt(v, kAttKeyFacts);
  }
  SetAtt(v, 0, kAttResigned);
  PushContexts(v);
  PostCharSelection(O(v, kEdit));
  PostFact(NameOf("Font"), font);
  MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), v);
  Obj w = Send<sel::MViewGetWindow_t>(v);
  // A view without a window is treated like one in a minimised window and announces that there is
  // no key view type.
  const bool minimised = !w || WinIsMinimized(w);
  PostFact(NameOf("KeyViewType"), NameOf(minimised ? "NoView" : "OutlineView"));
  if (MMenu* m = ActiveMenu()) {
    // Each view keeps its own options in its flags, so the shared menu is rewritten to match
    // whenever another view becomes key.
    m->SetValue(250, (Flags(v) & kOLPreview) ? 1 : 0);
    m->SetValue(260, (Flags(v) & kOLShowPoints) ? 1 : 0);
    m->SetValue(310, (Flags(v) & kOLSnapPoints) ? 1 : 0);
    m->SetValue(320, (Flags(v) & kOLSnapGuides) ? 1 : 0);
    m->SetValue(330, (Flags(v) & kOLSnapGrid) ? 1 : 0);
    m->SetValue(700, MagnifyIndex(kClass_OutlineView, OLViewScale(v)));
  }
  Send<sel::OLViewUpdateMenus_t>(v, true);
}

void ResignKeyAs(Obj v, bool) {
  // Clears the manager's transform. FreeView gets here after detaching, when there is no manager
  // left, and then this step is skipped.
  if (Obj m = DVGetDocMan(v)) CatchFailure([&] { Send<sel::DMGetSetXForm_t>(m, nullptr, nullptr, false); });
  PopContexts(v);
  if (Att(v) & kAttKeyFacts) {
    for (const char* n : {"SelectedLayer", "LayerInfoChanged", "CurTool"})
      BBRequestRemove(AppBaseBlackBoard(), NameOf(n), v);
    SetAtt(v, 0, kAttKeyFacts);
  }
  CatchFailure([&] {
    PostFact(NameOf("Font"), nullptr);
    // The key view entry is cleared only if it still names this view; if another view has already
    // taken over, its entry stays.
    if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) == v) MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), nullptr);
  });
  SetHintLayerList(nullptr);
  // Tells FreeView that the contexts and fact requests are already undone, so it does not resign a
  // second time.
  SetAtt(v, kAttResigned);
}
void ResignKey(Obj v) { ResignKeyAs(v, false); }

// ---- drawing entry points ----
// Keeps the buffers as large as the visible area, with the view's origin
// (the visible area's bottom-left corner) and scale.
void SyncBuffers(Obj v) {
  Obj root = O(v, kRoot);
  if (!root) return;
  const FixRect vis = VisibleRect(v);
  const Fixed s = ScaleOf(v);
  // Buffer size in pixels: the visible size times the scale. 400 units at scale 0.75 give 300. A
  // reversed rectangle counts as zero.
  const double w = std::max(0.0, FixedToDouble(vis.right - vis.left) * FixedToDouble(s));
  const double h = std::max(0.0, FixedToDouble(vis.top - vis.bottom) * FixedToDouble(s));
  // Part of a pixel needs a whole one, so 300.2 becomes 301. The small subtraction stops rounding
  // noise just above 300 from adding a pixel. Sizes stop at 32767.
  const FixPoint size{DoubleToFixed(std::min(32767.0, std::ceil(w - 1e-6))),
                      DoubleToFixed(std::min(32767.0, std::ceil(h - 1e-6)))};
  const FixPoint origin{vis.left, vis.bottom}, scale{s, s};
  Obj canvas = OverlayBufferCanvas(root);
  FixPoint co{}, cs{};
  FixRect pr{}, cb{};
  if (canvas) Send<sel::MCanvasGetParms_t>(canvas, &co, &cs, &pr, &cb);
  // The scale is compared as well as the size: zooming in a fixed window shrinks the visible area
  // as the scale grows, so the pixel size can stay the same while the picture is wrong.
  const bool sizeChanged = !canvas || pr.right != size.x || pr.top != size.y || cs.x != s;
  if (sizeChanged) {
    if (size.x <= 0 || size.y <= 0) return;  // nothing to show; no buffer
    Send<sel::OVBufferResize_t>(root, &origin, &scale, &size);
    SetFlagBits(v, kOLDirty);
  } else if (co.x != origin.x || co.y != origin.y) {
    // A scroll moves only the origin; null leaves scale and size alone. The buffers still hold the
    // old position, so the picture is marked dirty.
    Send<sel::OVBufferResize_t>(root, &origin, nullptr, nullptr);
    SetFlagBits(v, kOLDirty);
  }
}

void Draw(Obj v, const FixRect* rects, int16_t count) {
  // Comes before the dirty test below, since a resize or scroll found here sets the dirty bit.
  SyncBuffers(v);
  Obj root = O(v, kRoot);
  if (!root) return;
  FixRect vis = VisibleRect(v);
  // No rectangles, or a count of zero or less, means the whole visible area.
  if (!rects || count <= 0) {
    rects = &vis;
    count = 1;
  }
  // Without buffers (an empty or impossible size) the layers would draw
  // straight onto the window: nothing is drawn.
  if (Send<sel::OVActiveBufferCount_t>(root) == 0) return;
  // A clean picture is copied from the root buffer; a dirty one rebuilt.
  const uint16_t flags = (Flags(v) & kOLDirty) ? (kOVDraw | kOVRefresh) : kOVDraw;
  FixRect r;
  Send<sel::OVDraw_t>(root, nullptr, flags, static_cast<uint16_t>(count), rects, &r);
  // Cleared after the draw, so a draw that throws leaves the picture marked for rebuilding.
  SetFlagBits(v, 0, kOLDirty);
}

// Focuses the view around the body and unfocuses on a throw too, as Saved does for the graphics
// state.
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

// The readouts of the information bar: the edit object's point count, the
// selected points, the one selected point's position and the base point;
// the selection tool then shows its resting readout over them.
void UpdateInfo(Obj v) {
  Obj info = O(v, kInfo), edit = O(v, kEdit);
  if (!info || !ObjectRespondsTo(info, sel::InfoViewStoreSelInfo)) return;
  Obj path = edit ? TagDictGet(edit, tag::path) : nullptr;
  const int32_t triples = path ? Send<sel::PathCountTriples_t>(path) : 0;
  const int32_t selected = edit ? CharGetSelectionBounds(edit, nullptr, 1) : 0;
  FixPoint one{0, 0}, base{0, 0};
  // A position is reported only for exactly one selected point; with none or several, the readout
  // gets 0, 0.
  if (selected == 1) {
    FixPoint points[4];
    if (CharSelectedAnchors(edit, points) >= 1) one = points[0];
  }
  if (edit) TagDictGetPoint(edit, tag::basePoint, &base);
  // The bar takes 16-bit counts, so 40000 is passed as 32767 instead of wrapping to a negative
  // number.
  const auto count16 = [](int32_t n) { return static_cast<int16_t>(std::clamp<int32_t>(n, 0, 32767)); };
  Send<sel::InfoViewStoreSelInfo_t>(info, count16(selected), count16(triples), one.x, one.y, base.x, base.y);
  Obj tool = O(v, kCurTool);
  if (tool && tool == ToolOfId(kToolIdSelect) && ObjectRespondsTo(tool, sel::ToolInfoFeedback))
    Send<sel::ToolInfoFeedback_t>(tool, info, NameOf("TrackUp"));
}

// One step of a drag: the root buffer gets a copy of the lower buffer (the
// glyph), the selection layer and the tool's feedback over it, and is
// copied to the view.  A dirty picture is rebuilt whole instead.
void DragStep(Obj v, uint16_t mode) {
  SyncBuffers(v);
  Obj root = O(v, kRoot), top = O(v, kTop);
  Obj buffer = OverlayBufferCanvas(root);
  if (!root || !top || !buffer) return;
  FixRect vis = VisibleRect(v), r;
  if (Flags(v) & kOLDirty) {
    Send<sel::OVDraw_t>(root, nullptr, static_cast<uint16_t>(kOVDraw | kOVRefresh), 1, &vis, &r);
    SetFlagBits(v, 0, kOLDirty);
    return;
  }
  (void)mode;  // the copy of the lower buffer erases the previous feedback
  // Drawing the top overlay straight into the root's buffer runs only the selection procedure over
  // the kept glyph picture. Leaving the block puts the port back on the view's canvas, so the copy
  // below has its target.
  Saved([&] {
    PortSetCanvas(buffer);
    Send<sel::OVDraw_t>(top, nullptr, kOVDraw, 1, &vis, &r);
  });
  if (Obj port = PortGetCanvas(); port && port != buffer) Send<sel::MCanvasCopy_t>(buffer, port, vis, vis.left, vis.bottom, 0);
}

void ViewUpdate(Obj v) {
  // Remembers that the info bar was refreshed with the picture, so the readouts step does not do
  // it again.
  bool updated = false;
  if (Flags(v) & kOLDirty) {
    Focused(v, [&] { Draw(v, nullptr, 0); });
    Send<sel::MViewInvalidate_t>(v, nullptr);
    // The invalidate just above goes to this class's own method, which sets the dirty bit again.
    // Without this second clear, every update would redraw the view.
    SetFlagBits(v, 0, kOLDirty);
    Send<sel::OLViewUpdateInfo_t>(v);
    updated = true;
  }
  if (Flags(v) & kOLReadoutsDirty) {
    if (!updated) Send<sel::OLViewUpdateInfo_t>(v);
    // The lock bar mirrors the direction of the contour holding the
    // selection (none known when no single contour holds it).
    Obj edit = O(v, kEdit);
    const int32_t direction = edit ? CharSelectedContourDirection(edit) : -1;
    if (Obj lock = O(v, kLock); lock && ObjectRespondsTo(lock, sel::SetClockInfo))
      Send<sel::SetClockInfo_t>(lock, direction >= 0, direction == 1);
    SetFlagBits(v, 0, kOLReadoutsDirty);
  }
  Send<sel::OLViewUpdateMenus_t>(v, false);
}

// An invalidate sent to the view also makes the buffered picture stale, so the next draw rebuilds
// it. Code in this class that sets its own dirty bits calls the superclass version directly.
void Invalidate(Obj v, const FixRect* r) {
  SetFlagBits(v, kOLDirty);
  SendAs<sel::MViewInvalidate_t>(kClass_MView, v, r);
}

// ---- facts ----
void Receive(Obj v, Obj name, Obj value) {
  if (name == NameOf("CurTool")) {
    Hold(v, kCurTool, value);
    Send<sel::MViewSetCursor_t>(v, ToolAskCursor(value));
    return;
  }
  Obj ch = O(v, kChar);
  if (name == NameOf("DictChanged")) {
    if (!value) return;
    // Only changes to the three characters shown here or to the character's own font matter;
    // changes to other objects in the document are ignored.
    const bool mine = (ObjectIsKindOf(value, kClass_OutlineCharacter) &&
                       (value == ch || value == O(v, kTemplate) || value == O(v, kGuidesChar))) ||
                      (ObjectIsKindOf(value, kClass_OutlineFont) && value == FontOf(ch));
    if (mine) {
      SetFlagBits(v, kOLDirty | kOLReadoutsDirty);
      SendAs<sel::MViewInvalidate_t>(kClass_MView, v, nullptr);
    }
    return;
  }
  if (name == NameOf("EmChanged") || name == NameOf("UpdateInterpLink")) {
    if (value && value == FontOf(ch)) {
      // A new em affects the numbers in the bars as well as the picture; a changed interpolation
      // link affects only the partners that are drawn.
      SetFlagBits(v, name == NameOf("EmChanged") ? (kOLDirty | kOLReadoutsDirty) : kOLDirty);
      SendAs<sel::MViewInvalidate_t>(kClass_MView, v, nullptr);
    }
    return;
  }
  if (name == NameOf("SelectedLayer")) {
    Send<sel::OLViewSelectLayer_t>(v, NumberGetInteger(value));
    return;
  }
  if (name == NameOf("LayerInfoChanged")) {
    const int32_t n = NumberGetInteger(value);
    // The visible mask has 16 bits, so a layer outside 0 to 15 has no place in it.
    if (n < 0 || n > 15) return;
    const uint32_t lf = LayerListFlags(O(v, kLayers), n);
    // Read before the mask is rewritten, because the hint update below runs only when the layer
    // goes from hidden to shown.
    const bool wasShown = (Visible(v) >> n) & 1;
    uint16_t vis = Visible(v);
    vis = (lf & kLayerFlagVisible) ? static_cast<uint16_t>(vis | (1u << n)) : static_cast<uint16_t>(vis & ~(1u << n));
    SetField<uint16_t>(v->data, kVisible, vis);
    SetFlagBits(v, kOLDirty | kOLReadoutsDirty);
    // If hints are the current layer they are shown already, and SelectLayer has seen to the
    // font's hints, so nothing more is done.
    if (n == kLayerHints && CurLayer(v) != kLayerHints && !wasShown && (lf & kLayerFlagVisible))
      if (Obj font = FontOf(ch)) CatchFailure([&] { FontUpdateAllHints(font, 0); });
    SendAs<sel::MViewInvalidate_t>(kClass_MView, v, nullptr);
    return;
  }
  const bool begin = name == NameOf("TrackBegin"), end = name == NameOf("TrackEnd");
  if (!begin && !end && name != NameOf("TrackMoved")) return;
  // The flag and the tool are set before any drawing, because DrawSelection reads both. On the
  // last step the flag is already off, so the points come back and the tool's feedback goes.
  if (begin) SetFlagBits(v, kOLTracking);
  if (end) SetFlagBits(v, 0, kOLTracking);
  SetO(v, kTracking, value);
  const CaughtFailure f = CatchFailure([&] {
    // A drag starts from a finished picture: the later steps reuse the lower buffer, which has to
    // hold the current glyph.
    if (begin && (Flags(v) & kOLDirty)) ViewUpdate(v);
    if (!ToolAskDoesntWantBuffers(value)) {
      const uint16_t mode = static_cast<uint16_t>(kOVDraw | kOVRefresh | (ToolAskWantsErase(value) ? kOVRestore : 0));
      // If the drag ended with the picture dirty, no step is drawn, since the coming update
      // rebuilds all of it.
      if (!(end && (Flags(v) & kOLDirty))) Focused(v, [&] { DragStep(v, mode); });
    } else if (Flags(v) & kOLTracking) {
      Focused(v, [&] {
        FixRect r = VisibleRect(v);
        ToolAskGrafFeedback(value, DVGetDocMan(v), (Flags(v) & kOLPreview) != 0, &r);
      });
    }
  });
  // A failure in mid-drag takes the view out of tracking before it is raised again; otherwise
  // later draws would still treat the drag as running.
  if (f.failed) {
    SetO(v, kTracking, nullptr);
    SetFlagBits(v, 0, kOLTracking);
    RaiseFailure(f.code, f.value);
  }
}

// ---- layers ----
void SelectLayer(Obj v, int32_t n) {
  Obj edit = nullptr;
  if (n != CurLayer(v)) {
    edit = n == kLayerTemplate ? O(v, kTemplate) : n == kLayerGuides ? O(v, kGuidesChar) : O(v, kChar);
    SetField<uint16_t>(v->data, kCurLayer, static_cast<uint16_t>(n));
    SetFlagBits(v, kOLDirty | kOLReadoutsDirty);
  }
  if (edit) {
    // The contexts are popped and pushed again around the change because the edit object's
    // blackboard has to be the top one.
    PopContexts(v);
    SetO(v, kEdit, edit);
    PushContexts(v);
    PostCharSelection(edit);
  }
  // The current layer is drawn even when its visible flag is off, so choosing hidden hints makes
  // them appear and the font's hints must be brought up to date.
  if (n == kLayerHints && !(LayerListFlags(O(v, kLayers), kLayerHints) & kLayerFlagVisible))
    if (Obj font = FontOf(O(v, kChar))) CatchFailure([&] { FontUpdateAllHints(font, 0); });
}

// Shows another character in the same view. The steps must keep this order: pop the contexts,
// detach while the old characters are still in the fields, swap them, attach, and push again. Fact
// routing stays off during the change and is on again before the new selection is posted.
void SwitchChar(Obj v, Obj ch) {
  if (!ch) return;
  SetFactRouting(false);
  PopContexts(v);
  Obj manager = DVGetDocMan(v);
  // Holds the manager through the moment when the view has let go of it and not yet taken it back.
  HeldRef holdManager(manager);
  Send<sel::DVSetDocMan_t>(v, nullptr);
  SetCharacter(v, ch, O(v, kLayers));
  Send<sel::DVSetDocMan_t>(v, manager);
  PushContexts(v);
  SetFactRouting(true);
  PostCharSelection(O(v, kEdit));
  Obj w = Send<sel::MViewGetWindow_t>(v);
  if (w && ObjectIsKindOf(w, kClass_VNWindow)) {
    Obj parent = WinGetParent(w);
    if (parent && parent != w) {
      // The window's title is made again from its parent's, so that it follows the new character.
      std::string title = Send<sel::MWinGetTitle_t>(parent);
      Send<sel::WinParentTitle_t>(w, &title);
    }
  }
}

// ---- magnification and fit ----
constexpr Fixed kSteps[9] = {kFixedOne / 16, kFixedOne / 8, kFixedOne / 4, kFixedOne / 2, kFixedOne, 2 * kFixedOne, 4 * kFixedOne, 8 * kFixedOne, 16 * kFixedOne};

// Rows 0 to 8 are fixed steps, 10 is the next step up and 11 the next step down; other rows give
// 1. The answer is a view scale, converted through the em scale, not the magnification itself.
Fixed MagnifyScale(Obj v, int32_t row) {
  Fixed m;
  if (row >= 0 && row <= 8) {
    m = kSteps[row];
  } else if (row == 10 || row == 11) {
    const Fixed m0 = v ? OLViewMagnification(v) : kFixedOne;
    if (row == 10) {
      m = 16 * kFixedOne;
      for (int i = 0; i < 8; ++i)
        if (kSteps[i] <= m0 && m0 < kSteps[i + 1]) {
          m = kSteps[i + 1];
          break;
        }
    } else {
      m = kFixedOne / 16;
      for (int i = 0; i < 8; ++i)
        if (kSteps[i] < m0 && m0 <= kSteps[i + 1]) {
          m = kSteps[i];
          break;
        }
    }
  } else {
    m = kFixedOne;
  }
  return EmScaleToUser(m);
}
int32_t MagnifyIndex(ClassIndex, Fixed scale) {
  const Fixed m = EmScaleFromUser(scale);
  for (int i = 0; i < 9; ++i)
    if (m == kSteps[i]) return i;
  return 0xFFFF;
}

void Zoom(Obj v, Fixed scale, Fixed cx, Fixed cy) {
  Fixed mn = 0, mx = 0;
  Send<sel::ApexViewGetScale_t>(v, &mn, nullptr, &mx, nullptr);
  // Clamped before the menu is set, so the menu shows the scale the view really gets.
  scale = std::clamp(scale, mn, mx);
  if (MMenu* m = ActiveMenu()) m->SetValue(700, MagnifyIndex(kClass_OutlineView, scale));
  SendAs<sel::ApexViewZoom_t>(kClass_ApexView, v, scale, cx, cy);
  SetFlagBits(v, kOLDirty);
}

void FitInWindow(Obj v, int32_t, int16_t);

// Shows or hides the information bar: the bar is registered for the shown
// characters' tracking facts only while it is shown, and the scroll view
// takes its place; the glyph keeps its place on the screen (or is fitted
// again when preference 0 asks for it).
void ToggleInfoVisible(Obj v, int32_t, int16_t) {
  Obj info = O(v, kInfo);
  // The views are nested: this view in a clip view, that in the scroll view, that in the content
  // view. If the chain is incomplete the command returns before changing anything.
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  Obj scroll = clip ? Send<sel::MViewGetSuperview_t>(clip) : nullptr;
  Obj content = scroll ? Send<sel::MViewGetSuperview_t>(scroll) : nullptr;
  if (!info || !content) return;
  const bool show = !(Flags(v) & kOLInfoShown);
  SetFlagBits(v, show ? kOLInfoShown : 0, show ? 0 : kOLInfoShown);
  if (Obj lock = O(v, kLock); lock && ObjectRespondsTo(lock, sel::SetInfoVisible))
    Send<sel::SetInfoVisible_t>(lock, show);
  Obj manager = DVGetDocMan(v);
  const struct {
    size_t off;
    uint32_t bit;
  } chars[] = {{kChar, kAttInfoChar}, {kTemplate, kAttInfoTemplate}, {kGuidesChar, kAttInfoGuides}};
  Fixed d = 0;
  if (show) {
    Send<sel::InfoViewShow_t>(info, true);
    for (auto [off, bit] : chars)
      if (Obj c = O(v, off); c && manager && !(Att(v) & bit)) {
        Send<sel::InfoRequestAdd_t>(info, manager, c);
        SetAtt(v, bit);
      }
    const FixRect f = MViewFrame(content);
    // The bar takes the top strip of the content view, and the scroll view gives up the same
    // height through a negative change.
    Send<sel::MViewSetFrame_t>(info, FixRect{f.left, f.top - kInfoBarHeight * kFixedOne, f.right, f.top});
    MViewAddSubview(content, info);
    Send<sel::MViewDisplay_t>(info, nullptr, 0);
    d = -kInfoBarHeight * kFixedOne;
  } else {
    for (auto [off, bit] : chars) {
      if (Obj c = O(v, off); c && manager && (Att(v) & bit)) Send<sel::InfoRequestRemove_t>(info, manager, c);
      SetAtt(v, 0, bit);
    }
    Send<sel::InfoViewShow_t>(info, false);
    // The bar leaves the view tree but is not lost: the view's own counted reference keeps it for
    // the next time it is shown.
    Send<sel::MViewRemoveFromSuperview_t>(info);
    d = kInfoBarHeight * kFixedOne;
  }
  Send<sel::MViewSizeBy_t>(scroll, 0, d);
  if (PrefGetValue(0) != 0) {
    FitInWindow(v, 0, 0);
    return;
  }
  FixPoint delta{0, 0};
  // The height change is in device units, while the clip view is moved in its own units, so the
  // conversion needs the clip view's focus.
  Send<sel::MViewFocus_t>(clip);
  PortDeviceToUserDelta(0, d, &delta);
  Send<sel::MViewUnfocus_t>(clip);
  Send<sel::MViewTranslate_t>(clip, delta.x, delta.y);
  SetFlagBits(v, kOLDirty);
}

void FitInWindow(Obj v, int32_t, int16_t) {
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  if (!clip) return;
  Obj ch = O(v, kChar);
  FixRect r = OLViewFitBox(v);
  Obj font = FontOf(ch);
  // A tenth of the box is added on every side: a box 500 wide gets 50 left and right and becomes
  // 600. A reversed box means there was nothing to measure, and the font's metrics are used
  // instead.
  if (r.right >= r.left && r.top >= r.bottom) {
    const Fixed dw = FixedDiv(r.right - r.left, 10 * kFixedOne), dh = FixedDiv(r.top - r.bottom, 10 * kFixedOne);
    r.left -= dw;
    r.right += dw;
    r.bottom -= dh;
    r.top += dh;
  } else {
    const Fixed w = ch ? TagDictGetMReal(ch, tag::width) : 0;
    const Fixed a = font ? TagDictGetMReal(font, tag::ascent) : 0, d = font ? TagDictGetMReal(font, tag::descent) : 0;
    // With width 600, ascent 800 and descent 200, the box runs from -60 to 660 across and from
    // -300 to 900 up.
    r.left = -w / 10;
    r.right = w + w / 10;
    r.bottom = -(a + d) / 10 - d;
    r.top = a + (a + d) / 10;
  }
  const FixRect cf = MViewFrame(clip);
  const Fixed rw = r.right - r.left, rh = r.top - r.bottom;
  // A box without width or height, such as that of a single straight stem line, would divide by
  // zero below, so the zoom is left alone.
  if (rw <= 0 || rh <= 0) return;
  // The smaller of the two ratios makes both directions fit.
  const Fixed scale = std::min(FixedDiv(cf.right - cf.left, rw), FixedDiv(cf.top - cf.bottom, rh));
  FixPoint c;
  FixRectCenter(r, &c);
  Zoom(v, scale, c.x, c.y);
}

void WheelZoom(Obj v, int32_t notches) {
  if (notches == 0) return;
  // Faster turning zooms in bigger steps: 1 notch gives a factor of 1.25, 5 notches 2.5, and 10 or
  // more 5. Negative notches divide by the same factor.
  const double a = std::max(1.0, std::min(std::abs(notches), 10) / 2.5);
  const double m = FixedToDouble(OLViewMagnification(v));
  const double nm = notches > 0 ? m * (1.25 * a) : m / (1.25 * a);
  // Capped at 30000 before the conversion to fixed point, so that a large product stays within its
  // range; the view's own limits are applied after it.
  Fixed scale = EmScaleToUser(DoubleToFixed(std::min(nm, 30000.0)));
  Fixed mn = 0, cur = 0, mx = 0;
  Send<sel::ApexViewGetScale_t>(v, &mn, &cur, &mx, nullptr);
  scale = std::clamp(scale, mn, mx);
  if (scale == cur) return;
  FixPoint c;
  FixRectCenter(VisibleRect(v), &c);
  Zoom(v, scale, c.x, c.y);
}

// Each teardown step has its own catch, so one failure does not stop the rest. The order matters:
// contexts and registrations are found through the character fields, so those are released only
// afterwards, and the superclass frees the object last.
void FreeView(Obj v) {
  // Read first, because resigning sets this bit.
  const bool resigned = (Att(v) & kAttResigned) != 0;
  if (!resigned) CatchFailure([&] { PopContexts(v); });
  CatchFailure([&] { Send<sel::DVSetDocMan_t>(v, nullptr); });
  if (!resigned) CatchFailure([&] { ResignKeyAs(v, true); });
  // Lists the counted fields only. The edit, tracking and saved-tool fields own no reference, and
  // releasing them would drop one too many.
  for (size_t off : {kChar, kTemplate, kGuidesChar, kRoot, kTop, kInfo, kLock, kLayers, kCurTool, kFontBB}) Hold(v, off, nullptr);
  SendAs<sel::Free_t>(kClass_VNView, v);
}

void Install() {
  InstallDocumentViewClasses();
  InstallOverlayClasses();
  InstallLayerClass();
  InstallEditDrawingHooks();
  const ClassIndex c = kClass_OutlineView;
  SetMethod<sel::NewOutlineView_t>(c, &NewView);
  SetMethod<sel::Free_t>(c, &FreeView);
  SetMethod<sel::OLViewSetCharacter_t>(c, &SetCharacter);
  SetMethod<sel::OLViewSwitchChar_t>(c, &SwitchChar);
  SetMethod<sel::OLViewSelectLayer_t>(c, &SelectLayer);
  SetMethod<sel::OLViewPushContexts_t>(c, &PushContexts);
  SetMethod<sel::OLViewPopContexts_t>(c, &PopContexts);
  SetMethod<sel::OLViewUpdateInfo_t>(c, &UpdateInfo);
  SetMethod<sel::OLViewRedrawBars_t>(c, [](Obj v) {
    if (Obj i = O(v, kInfo)) Send<sel::MViewDraw_t>(i, nullptr, 0);
    if (Obj l = O(v, kLock)) Send<sel::MViewDisplay_t>(l, nullptr, 0);
  });
  SetMethod<sel::GetInfoView_t>(c, [](Obj v) { return O(v, kInfo); });
  SetMethod<sel::DoToggleInfoVisible_t>(c, &ToggleInfoVisible);
  SetMethod<sel::ViewGetChar_t>(c, [](Obj v) { return O(v, kChar); });
  // (view, layer index, where the layer's flags go): answers 1 for a layer
  // of the view's list, 0 (nothing written) for any other index.
  SetMethod<sel::ViewGetSetLayerInfo_t>(c, [](Obj v, intptr_t index, intptr_t flags) -> int32_t {
    Obj list = O(v, kLayers);
    if (!list || index < 0 || index >= MListSize(list)) return 0;
    if (flags) *reinterpret_cast<uint32_t*>(flags) = LayerListFlags(list, static_cast<int32_t>(index));
    return 1;
  });
  SetMethod<sel::OLViewSetup_t>(c, [](Obj v) {
    gRefitting = false;
    FitInWindow(v, 0, 0);
    SetFlagBits(v, kOLDirty);
  });
  SetMethod<sel::MViewDraw_t>(c, &Draw);
  SetMethod<sel::ApexViewUpdate_t>(c, &ViewUpdate);
  SetMethod<sel::AVScrollUpdate_t>(c, [](Obj v, Fixed dx, Fixed dy) -> int32_t {
    // Answers 0 when nothing moved and 1 when the view has redrawn itself.
    if (dx == 0 && dy == 0) return 0;
    SetFlagBits(v, kOLDirty);
    Focused(v, [&] { Draw(v, nullptr, 0); });
    return 1;
  });
  SetMethod<sel::AVCoordsChanged_t>(c, [](Obj v, const FixPoint*, const FixPoint* b, const FixPoint* cc) {
    if (b || cc) SetFlagBits(v, kOLDirty);
  });
  SetMethod<sel::MViewInvalidate_t>(c, &Invalidate);
  SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
  SetMethod<sel::MViewBecomeKey_t>(c, &BecomeKey);
  SetMethod<sel::MViewResignKey_t>(c, &ResignKey);
  SetMethod<sel::BBReceiver_t>(c, &Receive);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(c, [](Obj) { return true; });
  SetMethod<sel::DoFitInWindow_t>(c, &FitInWindow);
  SetMethod<sel::OLViewMagnifyScale_t>(c, &MagnifyScale);
  SetMethod<sel::OLViewMagnifyIndex_t>(c, &MagnifyIndex);
  SetMethod<sel::OLViewWheelZoom_t>(c, &WheelZoom);
  SetMethod<sel::ViewRefresh_t>(c, [](Obj v) {
    // The update draws what is pending; the invalidate then marks the picture dirty again, so the
    // next draw is a full rebuild.
    Send<sel::ApexViewUpdate_t>(v);
    Send<sel::MViewInvalidate_t>(v, nullptr);
  });
  static_assert(kOutlineViewSize == 176);
  InstallOutlineInteraction();
}

}  // namespace

void InstallOutlineViewClass() {
  // The classes are installed once, however many views are made and from whichever thread comes
  // first; later calls return at once.
  static std::once_flag once;
  std::call_once(once, [] {
    InstallScrollViewClasses();
    Install();
  });
}

Obj NewOutlineView(Obj character, Obj infoView, Obj lockView) {
  InstallOutlineViewClass();
  return Send<sel::NewOutlineView_t>(static_cast<ClassIndex>(kClass_OutlineView), character, infoView, lockView);
}

void DrawInterpolationPartners(Obj character, FixRect* result) {
  Obj font = FontOf(character), doc = DocOf(font);
  Obj links = doc ? TagDictGet(doc, tag::InterpLinks) : nullptr;
  if (!links || !ObjectIsKindOf(links, kClass_MList) || MListSize(links) == 0) return;
  Obj group = MListAt(links, 0);
  // Looks only at the first group of links, and only when its first entry is this character's
  // font. The remaining entries are the partners, so a group of one has nothing to draw.
  if (!group || !ObjectIsKindOf(group, kClass_MList) || MListSize(group) < 2 || MListAt(group, 0) != font) return;
  const int32_t code = TagDictGetLong(character, tag::charNum);
  // Codes cross from this font's encoding (slot 999) to each partner's
  // (slot 998) by glyph name.
  EncodingRegister(999, TagDictGet(font, tag::Encoding));
  // Goes from the last partner down to index 1; index 0 is the font itself. A partner without a
  // glyph of that name maps below 0 and is skipped.
  for (int32_t i = MListSize(group) - 1; i >= 1; --i) {
    Obj partner = MListAt(group, i);
    if (!partner || partner == font) continue;
    EncodingRegister(998, TagDictGet(partner, tag::Encoding));
    const int32_t mapped = EncodingMapCodeAny(999, 998, code);
    if (mapped < 0) continue;
    if (Obj ch = FontGetChar(partner, mapped, nullptr, 0)) Send<sel::DrawCharKeyline_t>(StyleOf(ch), ch, 0x8000, result);
  }
}

// These readers hand out the view's own references without adding a count; a caller that keeps one
// must retain it.
Obj OLViewCharacter(Obj v) { return O(v, kChar); }
Obj OLViewEditObject(Obj v) { return O(v, kEdit); }
Obj OLViewTemplate(Obj v) { return O(v, kTemplate); }
Obj OLViewGuides(Obj v) { return O(v, kGuidesChar); }
Obj OLViewInfoBar(Obj v) { return O(v, kInfo); }
Obj OLViewLockBar(Obj v) { return O(v, kLock); }
Obj OLViewLayerList(Obj v) { return O(v, kLayers); }
Obj OLViewRootOverlay(Obj v) { return O(v, kRoot); }
Obj OLViewTopOverlay(Obj v) { return O(v, kTop); }
Obj OLViewCurrentTool(Obj v) { return O(v, kCurTool); }
Obj OLViewTrackingTool(Obj v) { return O(v, kTracking); }
Obj OLViewSavedTool(Obj v) { return O(v, kSavedTool); }
// Stored uncounted, so the tool must be kept alive elsewhere for as long as it is saved here.
void OLViewSetSavedTool(Obj v, Obj tool) { SetO(v, kSavedTool, tool); }
int32_t OLViewCurrentLayer(Obj v) { return CurLayer(v); }
uint16_t OLViewVisibleLayers(Obj v) { return Visible(v); }
uint32_t OLViewFlags(Obj v) { return Flags(v); }
void OLViewSetFlags(Obj v, uint32_t set, uint32_t clear) { SetFlagBits(v, set, clear); }
uint32_t OLViewAttachments(Obj v) { return Att(v); }
Fixed OLViewScale(Obj v) { return ScaleOf(v); }
// The scale is pixels per internal unit; the magnification is the same value seen through the
// current em scale, and it changes when another font's em is loaded.
Fixed OLViewMagnification(Obj v) { return EmScaleFromUser(ScaleOf(v)); }
bool OLViewRefitting() { return gRefitting; }
void OLViewSetRefitting(bool on) { gRefitting = on; }

// Joins the boxes of what should fit in the window. The character counts even with its layer
// hidden, the template only when shown. If nothing adds to it the box stays empty, and FitInWindow
// turns to the font's metrics.
FixRect OLViewFitBox(Obj v) {
  FixRect r = kFixRectEmpty;
  const bool guides = LayerShown(v, kLayerGuides), tmpl = LayerShown(v, kLayerTemplate),
             hints = LayerShown(v, kLayerHints);
  Obj ch = O(v, kChar);
  for (Obj c : {ch, tmpl ? O(v, kTemplate) : nullptr, O(v, kGuidesChar)}) {
    if (!c) continue;
    FixRect b = kFixRectEmpty;
    CharGetBBox(c, &b);
    FixRectUnion(r, b, &r);
  }
  if (hints && ch) {
    FixRect hb = kFixRectEmpty;
    CharHintHitTest(ch, &hb, kHintKinds | kCountEvery);
    FixRectUnion(r, hb, &r);
  }
  if (guides && ch) {
    Obj font = FontOf(ch);
    const Fixed w = TagDictGetMReal(ch, tag::width), a = font ? TagDictGetMReal(font, tag::ascent) : 0;
    FixRect g;
    // The guides add the area from the origin to the advance width and ascent, so an empty
    // character with guides showing still gives a box.
    FixRectSetFromPoints(&g, 0, 0, w, a);
    FixRectUnion(r, g, &r);
  }
  return r;
}

void OLViewSetLayerVisible(Obj v, int32_t layer, bool visible) {
  Obj list = O(v, kLayers);
  if (!list || layer < 0 || layer >= MListSize(list)) return;
  // The flag goes into the layer first, because Receive reads it back from the list to update the
  // mask. Calling Receive directly gives the same redraw and hint update as a posted fact.
  Send<sel::SetLayerFlags_t>(MListAt(list, layer), kLayerFlagVisible, visible ? 1 : 3);
  // Integer values are shared by value: passed on, never held here.
  Receive(v, NameOf("LayerInfoChanged"), NewXIntegerValue(layer));
}

// Wheel movement is gathered until it makes a full notch of 120, and the remainder is kept for the
// next call. With 100 left over, a delta of 50 makes 150: one notch, 30 kept. Division cuts
// towards zero, so -150 gives -1 and keeps -30. The sum is 64 bits wide and cannot overflow.
int32_t OLViewWheelNotches(Obj v, int32_t delta) {
  const int64_t sum = int64_t{GetField<int32_t>(v->data, kWheel)} + delta;
  const int64_t notches = sum / 120;
  SetField<int32_t>(v->data, kWheel, static_cast<int32_t>(sum - notches * 120));
  return static_cast<int32_t>(notches);
}

// ---- the tool protocol's defaults ----
bool ToolAskWantsErase(Obj tool) {
  return tool && ObjectRespondsTo(tool, sel::ToolWantsErase) ? Send<sel::ToolWantsErase_t>(tool) : true;
}
bool ToolAskDoesntWantBuffers(Obj tool) {
  return tool && ObjectRespondsTo(tool, sel::ToolDoesntWantBuffers) ? Send<sel::ToolDoesntWantBuffers_t>(tool) : false;
}
bool ToolAskDrawsHandles(Obj tool) {
  return tool && ObjectRespondsTo(tool, sel::ToolDrawsHandles) ? Send<sel::ToolDrawsHandles_t>(tool) : true;
}
Obj ToolAskCursor(Obj tool) {
  return tool && ObjectRespondsTo(tool, sel::ToolCursor) ? Send<sel::ToolCursor_t>(tool) : nullptr;
}
// A tool without feedback reports an empty rectangle, replacing whatever the caller had put in it.
void ToolAskGrafFeedback(Obj tool, Obj context, bool direct, FixRect* rect) {
  if (tool && ObjectRespondsTo(tool, sel::ToolGrafFeedback))
    Send<sel::ToolGrafFeedback_t>(tool, context, direct, rect);
  else
    *rect = kFixRectEmpty;
}

}  // namespace kip
