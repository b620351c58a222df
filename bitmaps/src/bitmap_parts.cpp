// The bitmap window's small views: BitmapCharView (the actual-size
// preview), BitmapInfoView (the strike's metrics, the tool's readout and
// "Recalculate from Outline") and BitmapLockView (the keyboard lock).
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "bitmap_window_internal.h"
#include "kip/app/controls.h"
#include "kip/app/resources.h"
#include "kip/bitmaps/bitmap_parts.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/bitmaps/bitmaps.h"
#include "kip/model/bitmap.h"
#include "kip/model/char_edit.h"
#include "kip/model/model.h"
#include "kip/model/strike_raster.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/bitmap_view_queries.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/info_view.h"
#include "kip/views/tool_protocol.h"

namespace kip {

using namespace bmwin;

namespace {

// BitmapCharView and BitmapInfoView, after MView's fields.
constexpr size_t kFontBB = 100, kBmChar = 104;
// The two layouts part after kBmChar: offset 108 is the document manager in the preview but the
// outline character in the strip. Shared code must therefore go through DocManOff and RegOff, or
// it would overwrite the wrong field.
constexpr size_t kCDocMan = 108, kCRegistered = 112;
constexpr size_t kIOutline = 108, kIDocMan = 112, kIRegistered = 116;
// BitmapLockView
constexpr size_t kLockFlags = 100;
// Bits of kLockFlags. kPressed is set only between a press in the box and its release.
constexpr uint16_t kLocked = 1, kPressed = 2;
// Which blackboard requests the view has placed, so that each is added once and removed only when
// it is there.
constexpr uint32_t kRegDict = 1, kRegSelection = 2;


// Decides which of the two field layouts applies; anything that is not a strip is treated as a
// preview.
bool IsInfo(Obj v) { return v && ObjectIsKindOf(v, kClass_BitmapInfoView); }
size_t DocManOff(Obj v) { return IsInfo(v) ? kIDocMan : kCDocMan; }
size_t RegOff(Obj v) { return IsInfo(v) ? kIRegistered : kCRegistered; }
uint32_t Reg(Obj v) { return GetField<uint32_t>(v->data, RegOff(v)); }
// Clearing comes after setting, so a bit given in both ends up clear.
void SetReg(Obj v, uint32_t set, uint32_t clear = 0) {
  SetField<uint32_t>(v->data, RegOff(v), (Reg(v) | set) & ~clear);
}

// Null for no character, no entry, or an entry that is not a bitmap, so callers need a single
// test.
Obj Bits(Obj c) {
  Obj b = c && TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr;
  return b && ObjectIsKindOf(b, kClass_Bitmap) ? b : nullptr;
}
Obj StrikeOf(Obj c) { return c ? TagDictGet(c, tag::font) : nullptr; }

// Restores the port's state on a failure too. A return inside the body leaves only the body, so
// the drawing methods can stop early without unbalancing the save.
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

// The strip's labels and the button's title, localized once for the run.
struct StripLabels {
  std::string ascent, descent, offset, width, recalc;
};
const StripLabels& Labels() {
  static const StripLabels labels = [] {
    auto loc = [](const char* key) { return TextConventions().LocString("Localizable", key); };
    return StripLabels{loc("Ascent:"), loc("Descent:"), loc("Offset:"), loc("Width:"), loc("Recalculate from Outline")};
  }();
  return labels;
}
// The faces of string list 105: the strip's text (1) and the lock box's
// fallback letters (2).
std::string ListFace(int n, const char* fallback) {
  // An empty resource string counts as missing and gives way to the fallback.
  std::string face = ResIndString(105, static_cast<int16_t>(n));
  return face.empty() ? std::string(fallback) : face;
}
const std::string& StripFace() {
  static const std::string face = ListFace(1, "Arial");
  return face;
}
const std::string& LockFace() {
  static const std::string face = ListFace(2, "IconFont");
  return face;
}

// Pictures of the program's resources, loaded on first use and kept;
// null when missing (the caller then draws its fallback or nothing).
bool gPicturesOff = false;
// The cache is keyed by number alone, so numbers must differ even between resource types.
const QPixmap* Picture(const char* type, int number) {
  static std::map<int, QPixmap> loaded;
  // Tested before the cache, so pictures already loaded vanish as well, and come back when the
  // switch is cleared.
  if (gPicturesOff) return nullptr;
  auto it = loaded.find(number);
  if (it == loaded.end()) {
    QPixmap pixmap;
    if (ResHandle res = ResLoad(type, number))
      pixmap.loadFromData(res->data(), static_cast<uint32_t>(res->size()));
    // A missing or unreadable picture is stored as a null pixmap, so it is not looked up again at
    // each drawing.
    it = loaded.emplace(number, pixmap).first;
  }
  return it->second.isNull() ? nullptr : &it->second;
}
constexpr int kLockedIcon = 309, kUnlockedIcon = 310, kReadoutPicture = 300;

// The device rectangle of a user rectangle of the focused port, rounded.
QRect DeviceRectOf(const FixRect& r) {
  FixPoint a, b;
  PortUserToDevice(r.left, r.top, &a);
  PortUserToDevice(r.right, r.bottom, &b);
  // The corners are sorted because user y may run against device y. QRect's corner points are
  // inclusive, hence the - 1: edges 10 and 64 give pixels 10 to 63, 54 wide.
  return QRect(QPoint(FixedRound(std::min(a.x, b.x)), FixedRound(std::min(a.y, b.y))),
               QPoint(FixedRound(std::max(a.x, b.x)) - 1, FixedRound(std::max(a.y, b.y)) - 1));
}

// Help texts of the "Help" table, looked up once and kept.
const char16_t* HelpText(const char* key) {
  static std::map<std::string, std::u16string> texts;
  auto it = texts.find(key);
  if (it == texts.end())
    it = texts.emplace(key, QString::fromStdString(TextConventions().LocString("Help", key)).toStdU16String()).first;
  // The pointer stays good for the run: map entries do not move when others are added, and none is
  // erased.
  return it->second.c_str();
}

// What the strip last showed (kept beside the view for the readout and
// for tests).
struct StripText {
  std::string fields[4];
  std::string readout;
};
// Keyed by the view's handle; FreePart erases the entry, so a later view given the same handle
// cannot inherit old text.
std::map<uint32_t, StripText>& Strips() {
  static std::map<uint32_t, StripText> strips;
  return strips;
}

// ---- shared by the preview and the strip ----
void SelectionFacts(Obj v, bool add) {
  Obj bb = O(v, kFontBB);
  if (!bb) return;
  const bool info = IsInfo(v);
  if (add) {
    if (Reg(v) & kRegSelection) return;
    // Only the strip follows the outline selection, because it needs the outline character for its
    // button.
    if (info) BBRequestAdd(bb, NameOf("CharSelection"), v, sel::BBReceiver);
    BBRequestAdd(bb, NameOf("BMCharSelection"), v, sel::BBReceiver);
    SetReg(v, kRegSelection);
  } else {
    if (!(Reg(v) & kRegSelection)) return;
    if (info) BBRequestRemove(bb, NameOf("CharSelection"), v);
    BBRequestRemove(bb, NameOf("BMCharSelection"), v);
    SetReg(v, 0, kRegSelection);
  }
}

// Moves the view to another document manager. The old DictChanged request is taken back first,
// while kFontBB still points to the blackboard that holds it.
void SetDocMan(Obj v, Obj dm) {
  const size_t dmOff = DocManOff(v);
  if (O(v, dmOff)) {
    if (Obj bb = O(v, kFontBB); bb && (Reg(v) & kRegDict)) BBRequestRemove(bb, NameOf("DictChanged"), v);
    SetReg(v, 0, kRegDict);
  }
  Hold(v, dmOff, dm);
  if (!dm) return;
  // The attach is matched by a detach at once: it serves only to learn which blackboard to listen
  // on.
  Obj bb = Send<sel::DMAttachFontBB_t>(dm);
  Send<sel::DMDetachFontBB_t>(dm);
  SetObjField(v->data, kFontBB, bb);
  if (bb) {
    BBRequestAdd(bb, NameOf("DictChanged"), v, sel::BBReceiver);
    SetReg(v, kRegDict);
  }
}

// The requests go first, since removing them needs kFontBB and a live view. Each removal catches
// its own failure, so the rest of the teardown still runs.
void FreePart(Obj v) {
  CatchFailure([&] { SelectionFacts(v, false); });
  if (Obj bb = O(v, kFontBB); bb && (Reg(v) & kRegDict)) CatchFailure([&] { BBRequestRemove(bb, NameOf("DictChanged"), v); });
  SetReg(v, 0, kRegDict);
  SetObjField(v->data, kFontBB, nullptr);
  Hold(v, kBmChar, nullptr);
  Hold(v, DocManOff(v), nullptr);
  // Strip only: in the preview this offset is the document manager, already let go above.
  if (IsInfo(v)) Hold(v, kIOutline, nullptr);
  Strips().erase(ObjectHandle(v));
  // Addressed to the base class, because a plain Send would come back to this method.
  SendAs<sel::Free_t>(kClass_MView, v);
}

// DictChanged counts when it names the character or its strike, whose ascent and descent the strip
// shows. A null value never matches.
bool Mine(Obj v, Obj value) {
  Obj c = O(v, kBmChar);
  return value && c && (value == c || value == StrikeOf(c));
}

// ---- preview ----
Obj NewCharView(ClassIndex cls, const FixRect* frame, Obj bmChar) {
  Obj v = NewMViewWith(cls, frame ? *frame : FixRect{});
  // On a failure the half-built view is freed and the same failure raised again, so the caller
  // gets a complete view or none.
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::MViewSetDrawScale_t>(v, kFixedOne, kFixedOne);
    Send<sel::MViewSetDrawOrigin_t>(v, 0, 0);
    // Nulled first because the other methods test these fields for null to tell what the view has.
    for (size_t off : {kFontBB, kBmChar, kCDocMan}) SetObjField(v->data, off, nullptr);
    Hold(v, kBmChar, bmChar);
    SetField<uint32_t>(v->data, kCRegistered, 0);
  });
  if (f.failed) {
    CatchFailure([&] { Send<sel::Free_t>(v); });
    RaiseFailure(f.code, f.value);
  }
  return v;
}

// A null selection is ignored, so the preview goes on showing its last character; the same
// character again causes no redraw.
void CharReceive(Obj v, Obj name, Obj value) {
  if (name == NameOf("BMCharSelection")) {
    if (!value || value == O(v, kBmChar)) return;
    Hold(v, kBmChar, value);
    Send<sel::MViewDisplay_t>(v, nullptr, 0);
  } else if (name == NameOf("DictChanged") && Mine(v, value)) {
    Send<sel::MViewDisplay_t>(v, nullptr, 0);
  }
}

void CharDraw(Obj v, const FixRect*, int16_t) {
  const FixRect B = MViewBounds(v);
  Saved([&] {
    PortSetForeColorRef(0xF0F0F0);
    PortFillRect(B);
    PortSetForeColorRef(0xA0A0A0);
    PortSetLineWidth(0);
    PortNewPath();
    PortMoveTo(B.left, B.bottom + kFixedOne);
    PortLineTo(B.right, B.bottom + kFixedOne);
    PortStroke();
    // In a view 44 wide and 54 high from 0, the white box runs from 12 to 44 across and from 11 to
    // 44 up.
    const FixRect F{B.left + 12 * kFixedOne, B.bottom + 11 * kFixedOne, B.right, B.top - 10 * kFixedOne};
    PortSetForeGray(kFixedOne);
    PortFillRect(F);
    PortSetForeGray(0xC000);
    PortFrameRect(F);
    PortSetForeGray(0);
    const FixRect inner{F.left + kFixedOne, F.bottom + kFixedOne, F.right - kFixedOne, F.top - kFixedOne};
    Obj bits = Bits(O(v, kBmChar));
    // Without bits or ink the empty frame remains as the picture.
    if (!bits) return;
    FixRect b = kFixRectEmpty;
    BMGetBBox(bits, &b, true, false);
    if (BitmapRectEmpty(b) || b.right <= b.left || b.top <= b.bottom) return;
    // The ink box centred in the inner box, on whole pixels.
    const Fixed dx = FixedRoundFixed((inner.left + inner.right) / 2 - (b.left + b.right) / 2);
    // For a view 54 high from 0 the inner box spans 12 to 43, centre 27.5. Ink from 0 to 9 has its
    // centre at 4.5, so it moves up by 23. Rounding the offset keeps the bitmap's pixels on whole
    // units.
    const Fixed dy = FixedRoundFixed((inner.bottom + inner.top) / 2 - (b.bottom + b.top) / 2);
    Obj clip = nullptr;
    (void)clip;
    BMImage(bits, dx, dy);
  });
}

// ---- information strip ----
Obj NewInfoView(ClassIndex cls, const FixRect* frame, Obj bmChar, Obj outlineChar) {
  const FixRect fr = frame ? *frame : FixRect{};
  Obj v = NewMViewWith(cls, fr);
  Obj button = nullptr;
  bool added = false;
  const CaughtFailure f = CatchFailure([&] {
    for (size_t off : {kFontBB, kBmChar, kIOutline, kIDocMan}) SetObjField(v->data, off, nullptr);
    SetField<uint32_t>(v->data, kIRegistered, 0);
    const Fixed h = fr.top - fr.bottom;
    // Centres the 23-unit button: in a strip 54 high the bottom is 27 - 11.5 = 15.5 and the top
    // 38.5.
    const Fixed bottom = h / 2 - 11 * kFixedOne - kFixedOne / 2;
    const FixRect bf{430 * kFixedOne, bottom, 610 * kFixedOne, bottom + 23 * kFixedOne};
    // This reference is held while the view is being built and given back below whether or not the
    // build succeeded.
    button = ObjectRetain(NewMButtonWith(bf, 0, Labels().recalc.c_str()));
    Send<sel::MViewSetDrawOrigin_t>(v, 0, 0);
    MViewAddSubview(v, button);
    added = true;
    Send<sel::MCtrlSetTarget_t>(button, v);
    Send<sel::MCtrlSetAction_t>(button, sel::DoRecalcButton);
    Hold(v, kBmChar, bmChar);
    Hold(v, kIOutline, outlineChar);
  });
  if (button) ObjectRelease(button);
  if (f.failed) {
    (void)added;
    CatchFailure([&] { Send<sel::Free_t>(v); });
    RaiseFailure(f.code, f.value);
  }
  return v;
}

// Bit 1 of what redraws the whole strip. Otherwise only x 20 to 335 is redrawn, which covers the
// four fields and the separator but leaves the readout, from 338, and the button, from 430, alone.
void InfoRefresh(Obj v, int what) {
  if (what & 1) {
    Send<sel::MViewDisplay_t>(v, nullptr, 0);
    return;
  }
  const FixRect B = MViewBounds(v);
  const FixRect r{20 * kFixedOne, B.bottom, 335 * kFixedOne, B.top};
  Send<sel::MViewDisplay_t>(v, &r, 1);
}

void InfoReceive(Obj v, Obj name, Obj value) {
  if (name == NameOf("CharSelection")) {
    // An empty or unusable selection keeps the former outline character, so the button still has a
    // source.
    if (!value || !ObjectIsKindOf(value, kClass_MList) || MListSize(value) == 0) return;
    // No redraw: none of the displayed fields comes from the outline character.
    if (Obj first = MListAt(value, 0)) Hold(v, kIOutline, first);
  } else if (name == NameOf("BMCharSelection")) {
    if (!value || value == O(v, kBmChar)) return;
    Hold(v, kBmChar, value);
    InfoRefresh(v, 2);
  } else if (name == NameOf("DictChanged") && Mine(v, value)) {
    InfoRefresh(v, 2);
  }
}

// Works the four texts out from the character as it is now. Ascent and descent come from the
// strike, width from the character and offset from the left edge of the ink; whatever is missing
// reads as 0.
void InfoFields(Obj v, std::string out[4]) {
  Obj c = O(v, kBmChar);
  Obj strike = StrikeOf(c);
  Fixed ascent = 0, descent = 0, width = 0;
  FixRect k = kFixRectEmpty;
  if (strike) {
    ascent = TagDictKnown(strike, tag::ascent) ? TagDictGetMReal(strike, tag::ascent) : 0;
    descent = TagDictKnown(strike, tag::descent) ? TagDictGetMReal(strike, tag::descent) : 0;
  }
  if (c && TagDictKnown(c, tag::width)) width = TagDictGetMReal(c, tag::width);
  if (Obj b = Bits(c)) BMGetBBox(b, &k, true, false);
  // Keeps the edges of an empty box out of the offset text, which then shows 0.
  if (BitmapRectEmpty(k)) k = FixRect{0, 0, 0, 0};
  const StripLabels& l = Labels();
  out[0] = l.ascent + " " + FixToText3(ascent);
  out[1] = l.descent + " " + FixToText3(descent);
  // Offset and width are rounded to whole pixels; ascent and descent are shown as stored.
  out[2] = l.offset + " " + FixToText3(FixedRoundFixed(k.left));
  out[3] = l.width + " " + FixToText3(FixedRoundFixed(width));
}

void InfoDraw(Obj v, const FixRect* rect, int16_t partial) {
  const FixRect B = MViewBounds(v);
  StripText& text = Strips()[ObjectHandle(v)];
  InfoFields(v, text.fields);
  Saved([&] {
    // A partial draw runs the same steps as a full one; only the clip limits what changes on
    // screen.
    if (partial && rect) PortClipRect(*rect);
    PortSetForeColorRef(0xF0F0F0);
    PortFillRect(B);
    PortSetForeColorRef(0xA0A0A0);
    PortSetLineWidth(0);
    PortNewPath();
    PortMoveTo(B.left, B.bottom + kFixedOne);
    PortLineTo(B.right - kFixedOne, B.bottom + kFixedOne);
    PortStroke();
    FixRect T{B.left + 20 * kFixedOne, B.bottom + 21 * kFixedOne, B.left + 90 * kFixedOne, B.top - 20 * kFixedOne};
    PortSetTextFont(StripFace(), 13 * kFixedOne);
    PortSetForeGray(0);
    // Steps between the fields' left edges: from 20 to 95, 175 and 245. The last step leaves T at
    // 315, where the separator stands and from where the picture is placed, so changing a step
    // moves those too.
    const Fixed moves[4] = {75 * kFixedOne, 80 * kFixedOne, 70 * kFixedOne, 70 * kFixedOne};
    for (int i = 0; i < 4; ++i) {
      DrawLabelInRect(T, text.fields[i], true, 0);
      T.left += moves[i];
      T.right += moves[i];
    }
    Saved([&] {
      PortSetForeGray(kFixedOne / 2);
      PortSetLineWidth(0);
      PortNewPath();
      // In a strip 54 high T spans 21 to 34, so the separator runs from 50 down to 5.
      PortMoveTo(T.left, T.top + 16 * kFixedOne);
      PortLineTo(T.left, T.bottom - 16 * kFixedOne);
      PortStroke();
    });
    // The readout's picture at its own size, its top-left corner 80
    // pixels right of the separator and halfway down the raised box less
    // 5, in the strip's device pixels ((395, 18) in the 54-pixel strip).
    if (const QPixmap* picture = Picture("PNG", kReadoutPicture)) {
      const QRect strip = DeviceRectOf(B);
      const int x = strip.left() + FixedRound(T.left + 80 * kFixedOne - B.left);
      // With the same numbers: (50 - 5) / 2 - 5 = 17.5, rounded to 18.
      const int y = strip.top() + FixedRound(((T.top + 16 * kFixedOne) - (T.bottom - 16 * kFixedOne)) / 2 - 5 * kFixedOne);
      DrawBitmapTransparent(picture->toImage(), x, y, x + picture->width(), y + picture->height(), 0xFF00FF);
    }
  });
  // The current tool writes its readout; without a tool there is none
  // (the last text is kept, never replaced by a made-up position).
  Obj w = BMWinOfView(v);
  // Done after the port has been restored, since ShowPosition focuses the strip and saves the port
  // for itself.
  Obj t = w ? BMViewGetInfoTool(BMWinBitmapView(w)) : nullptr;
  // A tool without this method is passed over, and a failure in it does not spoil the drawing
  // already done.
  if (t && ObjectRespondsTo(t, sel::ToolInfoFeedback))
    CatchFailure([&] { Send<sel::ToolInfoFeedback_t>(t, v, nullptr); });
}

void ShowPosition(Obj v, Fixed x, Fixed y) {
  const FixRect B = MViewBounds(v);
  std::string text = FixToText3(x) + "," + FixToText3(y);
  StripText& strip = Strips()[ObjectHandle(v)];
  // Stored before any drawing, so BMInfoViewReadout answers even when the strip cannot be focused.
  strip.readout = text;
  const Fixed m = (B.bottom + B.top) / 2;
  // In a strip 54 high this is x 338 to 397 and y 7 to 27, clear of the part InfoRefresh redraws.
  const FixRect R{B.left + 338 * kFixedOne, m - 20 * kFixedOne, B.left + 397 * kFixedOne, m};
  // The strip draws itself focused, whoever asks.
  if (!Send<sel::MViewFocus_t>(v)) return;
  // Declared only after the focus succeeded; it undoes it on the early return and on a failure as
  // well.
  struct Unfocus {
    Obj v;
    ~Unfocus() { Send<sel::MViewUnfocus_t>(v); }
  } unfocus{v};
  if (!PortGetCanvas()) return;
  Saved([&] {
    PortSetTextFont(StripFace(), 13 * kFixedOne);
    // The whole box the text is clipped to is cleared first: a shorter
    // or lower text never leaves parts of the previous one showing.
    PortSetForeColorRef(0xF0F0F0);
    PortFillRect(R);
    PortSetForeGray(0);
    DrawStringCentered(R, text);
    PortSetForeGray(kFixedOne);
  });
  Send<sel::MViewInvalidate_t>(v, &R);
}

// Rasterises the outline character into the strike character as one
// undoable command ("Recalc bitmap"); floating bits go.
void RecalcButton(Obj v, int32_t, int16_t) {
  Obj c = O(v, kBmChar), outline = O(v, kIOutline), dm = O(v, kIDocMan);
  if (!c || !outline) return;
  // The rasteriser works on a deep copy. The real character changes only when the command is
  // performed, so a failure before that leaves it as it was.
  Obj copy = ObjectRetain(CharCloneDeep(c));
  const CaughtFailure f = CatchFailure([&] {
    // The old selection belongs to the old pixels, so it is emptied before they are replaced.
    if (Obj b = Bits(copy)) BMSetSelectedRect(b, kFixRectEmpty);
    CharToBitmapStrike(copy, outline, 0x10);
    Obj cmd = NewCommand(kClass_TDictCmd, dm, kCmdRecalcBitmap);
    const CaughtFailure g = CatchFailure([&] {
      // The outline may leave no bits at all; the command then removes the character's entry,
      // provided it has one, instead of storing null.
      Obj nb = Bits(copy);
      if (nb)
        Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, nb);
      else if (TagDictKnown(c, tag::bits))
        Send<sel::TDCRemove_t>(cmd, c, tag::bits);
      if (TagDictKnown(copy, tag::width))
        Send<sel::TDCPutMReal_t>(cmd, c, tag::width, kTagTypeMReal, TagDictGetMReal(copy, tag::width));
      Send<sel::TDCPutLong_t>(cmd, c, tag::flags, kTagTypeLong, TagDictGetLong(copy, tag::flags));
      // Part of the same command, so undoing the recalculation also brings the floating bits back.
      if (TagDictKnown(c, tag::pasteBits)) Send<sel::TDCRemove_t>(cmd, c, tag::pasteBits);
      // Announces the two entries that the views here draw from: the preview reads the bits, the
      // strip the bits and the width.
      Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
      Send<sel::TDCDictChanged_t>(cmd, c, tag::width);
    });
    // Until it is handed over the command belongs to this method, so it is freed here before the
    // failure goes on.
    if (g.failed) {
      Send<sel::Free_t>(cmd);
      RaiseFailure(g.code, g.value);
    }
    // Without a document manager there is nothing to perform or undo the command, so it is freed
    // and the character stays unchanged.
    if (dm)
      ViewPerformCharCommand(dm, cmd, c);
    else
      Send<sel::Free_t>(cmd);
  });
  // Reached with or without a failure, so the copy is let go before the failure is raised again.
  ObjectRelease(copy);
  if (f.failed) RaiseFailure(f.code, f.value);
  // The editing view is brought up to date here; a strip outside a bitmap window skips this.
  if (Obj w = BMWinOfView(v))
    if (Obj bv = BMWinBitmapView(w)) {
      Send<sel::MViewInvalidate_t>(bv, nullptr);
      Send<sel::ApexViewUpdate_t>(bv);
    }
  InfoRefresh(v, 2);
}

// ---- lock box ----
Obj NewLockView(ClassIndex cls, const FixRect* frame) {
  Obj v = NewMViewWith(cls, frame ? *frame : FixRect{});
  // The box starts out locked.
  SetField<uint16_t>(v->data, kLockFlags, kLocked);
  return v;
}
uint16_t LockFlags(Obj v) { return GetField<uint16_t>(v->data, kLockFlags); }
void SetLockFlags(Obj v, uint16_t f) { SetField<uint16_t>(v->data, kLockFlags, f); }

// Only notes the press. The lock changes at the release, so moving off the box first cancels it.
int32_t LockMouseDown(Obj v, MouseEvent*) {
  SetLockFlags(v, LockFlags(v) | kPressed);
  return 1;
}
void LockMouseUp(Obj v, Fixed x, Fixed y) {
  const uint16_t f = LockFlags(v);
  // A release whose press began elsewhere is ignored.
  if (!(f & kPressed)) return;
  SetLockFlags(v, f & ~kPressed);
  FixPoint p{x, y};
  // The point must be in the view's own coordinates before it is compared with the bounds.
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  const FixRect b = MViewBounds(v);
  // The edges count as inside. Outside them the pressed bit is already cleared and the lock keeps
  // its state.
  if (p.x < b.left || p.x > b.right || p.y < b.bottom || p.y > b.top) return;
  // Flags 3 (locked and pressed) become 1, then 0: unlocked. Flags 2 become 0, then 1: locked.
  SetLockFlags(v, (f & ~kPressed) ^ kLocked);
  Send<sel::MViewDisplay_t>(v, nullptr, 0);
}
void LockDraw(Obj v, const FixRect*, int16_t) {
  const FixRect B = MViewBounds(v);
  // One unit wider than the view, which moves the frame's right side outward by that unit.
  const FixRect R{B.left, B.bottom, B.right + kFixedOne, B.top};
  Saved([&] {
    PortSetForeGray(kFixedOne);
    PortFillRect(R);
    PortSetForeGray(0xC000);
    PortSetLineWidth(0);
    PortFrameRect(R);
    PortSetForeGray(0);
    // The lock's icon fills the box; without it, a letter.
    const bool locked = (LockFlags(v) & kLocked) != 0;
    if (const QPixmap* icon = Picture("ICON", locked ? kLockedIcon : kUnlockedIcon)) {
      const QRect D = DeviceRectOf(B);
      // The right and bottom of a QRect are inclusive, so 1 is added to pass the outer edges. If
      // the icon cannot be drawn, the letter below takes its place.
      if (DrawIconAt(QIcon(*icon), D.left(), D.top(), D.right() + 1, D.bottom() + 1)) return;
    }
    PortSetTextFont(LockFace(), 13 * kFixedOne);
    DrawStringCentered(R, locked ? "L" : "U");
  });
}

void Install() {
  {
    const ClassIndex c = kClass_BitmapCharView;
    SetMethod<sel::NewBitmapCharView_t>(c, &NewCharView);
    SetMethod<sel::BBReceiver_t>(c, &CharReceive);
    SetMethod<sel::MViewDraw_t>(c, &CharDraw);
    // The preview and the strip share this method, SelectionFacts and FreePart, which find the
    // right fields through IsInfo.
    SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
    SetMethod<sel::MViewBecomeKey_t>(c, [](Obj v) { SelectionFacts(v, true); });
    SetMethod<sel::MViewResignKey_t>(c, [](Obj v) { SelectionFacts(v, false); });
    SetMethod<sel::Free_t>(c, &FreePart);
    SetMethod<sel::GetHelpString_t>(c, [](Obj, Fixed, Fixed) {
      return HelpText("Shows an actual size preview of the current bitmap glyph.");
    });
  }
  {
    const ClassIndex c = kClass_BitmapInfoView;
    SetMethod<sel::NewBitmapInfoView_t>(c, &NewInfoView);
    SetMethod<sel::BBReceiver_t>(c, &InfoReceive);
    SetMethod<sel::MViewDraw_t>(c, &InfoDraw);
    SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
    SetMethod<sel::MViewBecomeKey_t>(c, [](Obj v) { SelectionFacts(v, true); });
    SetMethod<sel::MViewResignKey_t>(c, [](Obj v) { SelectionFacts(v, false); });
    SetMethod<sel::Free_t>(c, &FreePart);
    SetMethod<sel::TIShowPosition_t>(c, &ShowPosition);
    // The button's action, set in NewInfoView, is this selector.
    SetMethod<sel::DoRecalcButton_t>(c, &RecalcButton);
    SetMethod<sel::GetHelpString_t>(c, [](Obj, Fixed, Fixed) {
      return HelpText("Shows metrics information about the current bitmap glyph.");
    });
  }
  {
    const ClassIndex c = kClass_BitmapLockView;
    SetMethod<sel::NewBitmapLockView_t>(c, &NewLockView);
    SetMethod<sel::MRespMouseDown_t>(c, &LockMouseDown);
    SetMethod<sel::MRespMouseUp_t>(c, &LockMouseUp);
    SetMethod<sel::MViewDraw_t>(c, &LockDraw);
    SetMethod<sel::BMLockViewIsLocked_t>(c, [](Obj v) { return (LockFlags(v) & kLocked) != 0; });
    SetMethod<sel::BMLockViewToggleLock_t>(c, [](Obj v) {
      // Flips the lock bit alone, so a press in progress keeps its mark.
      SetLockFlags(v, LockFlags(v) ^ kLocked);
      Send<sel::MViewDisplay_t>(v, nullptr, 0);
    });
    SetMethod<sel::GetHelpString_t>(c, [](Obj, Fixed, Fixed) { return HelpText("Keyboard lock"); });
    SetMethod<sel::MViewSuperviewResized_t>(c, [](Obj v, Fixed dw, Fixed dh) {
      // The base class adjusts the frame first; the box is then redrawn whole at its new place.
      SendAs<sel::MViewSuperviewResized_t>(kClass_MView, v, dw, dh);
      Send<sel::MViewDisplay_t>(v, nullptr, 0);
    });
  }
}

}  // namespace

void InstallBitmapPartClasses() {
  static std::once_flag once;
  // Later calls do nothing; if Install raises an exception, the next call tries again.
  std::call_once(once, &Install);
}

std::string BMInfoViewField(Obj v, int index) {
  if (!IsInfo(v) || index < 0 || index > 3) return {};
  std::string fields[4];
  // Worked out afresh rather than taken from the last drawing, so it is right even before the
  // strip has been drawn.
  InfoFields(v, fields);
  return fields[index];
}

// Takes effect at the next drawing; nothing is redrawn here.
void BMWinSetPicturesOff(bool off) { gPicturesOff = off; }

std::string BMInfoViewReadout(Obj v) {
  // Looked up with find, so that asking about an unknown view does not create an entry for it.
  auto it = Strips().find(ObjectHandle(v));
  return it == Strips().end() ? std::string() : it->second.readout;
}

}  // namespace kip
