// BitmapWin: builds, lays out, titles, steps and closes the bitmap window;
// keeps the font's and the character's blackboards on the stack while it
// is key.
#include "kip/bitmaps/bitmap_window.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "bitmap_window_internal.h"
#include "kip/app/preferences.h"
#include "kip/bitmaps/bitmap_view_rules.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/platform/application.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_view.h"

namespace kip {
namespace bmwin {

// Interns each text once and keeps the result in a map that lives for the whole run. Repeated
// calls with the same text give the same Obj, which lets Receive tell names apart by comparing
// pointers.
Obj NameOf(const char* text) {
  static std::map<std::string, Obj> kept;
  auto it = kept.find(text);
  if (it == kept.end()) it = kept.emplace(text, InternMName(text)).first;
  return it->second;
}

// Replaces an object field that owns a reference. The new value is retained before the old one is
// released, and storing the value already there changes no count. Passing null clears the field
// and gives up its reference, which is how FreeWin empties the owned fields.
void Hold(Obj o, size_t off, Obj v) {
  Obj old = O(o, off);
  if (old == v) return;
  if (v) ObjectRetain(v);
  SetObjField(o->data, off, v);
  if (old) ObjectRelease(old);
}

// HasResized sets this just around the fit it starts, so that code reached from that fit can tell
// it from one asked for directly. BMWinFitOnResize and BMWinSetFitOnResize expose it outside this
// file.
bool gFitOnResize = false;

}  // namespace bmwin

using namespace bmwin;

namespace {

// BitmapWin
constexpr size_t kWFontBB = kVNWindowSize, kWView = 46, kWCharView = 50, kWInfo = 54, kWOutline = 58, kWBmChar = 62,
                 kWDocMan = 66, kWKey = 70;
// Bits of the kWKey word, recording what must be undone later. kKeyReceivers: the two selection
// requests are on the font's blackboard. kKeyFontBB: this window pushed the font's blackboard on
// the stack.
constexpr uint32_t kKeyReceivers = 4, kKeyFontBB = 8;

bool IsBitmapWin(Obj w) { return w && ObjectIsKindOf(w, kClass_BitmapWin); }
int BarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
uint32_t KeyState(Obj w) { return GetField<uint32_t>(w->data, kWKey); }
// The bits in set are added first and those in clear removed after, so a bit named in both ends up
// off.
void SetKeyState(Obj w, uint32_t set, uint32_t clear) {
  SetField<uint32_t>(w->data, kWKey, (KeyState(w) | set) & ~clear);
}
// The window has no field of its own for the lock box; it is reached through the bitmap view, so
// there is none while kWView is empty.
Obj LockOf(Obj w) {
  Obj v = O(w, kWView);
  return v ? BMViewLockView(v) : nullptr;
}

// The horizontal bar starts right of the lock box.
void PlaceBars(Obj w) {
  Obj sv = Send<sel::_MWinGetScrollView_t>(w);
  QScrollBar* h = sv ? ScrollViewBar(sv, false) : nullptr;
  Obj lock = LockOf(w);
  if (!h || !lock) return;
  const QRect g = h->geometry();
  const int lw = FixedRound(MViewFrame(lock).right - MViewFrame(lock).left);
  // A bar that already starts at or past the lock's width has been moved, so repeated calls do not
  // push it further. With a lock 14 wide, a bar at 0 of width 300 goes to 14 with width 286, its
  // right end unmoved; the next call finds left 14 and returns.
  if (g.width() <= lw || g.left() >= lw) return;
  h->setGeometry(g.left() + lw, g.top(), g.width() - lw, g.height());
}

void CheckSize(Obj w, FixPoint* size);

// Host events: a resize by the user snaps the size (once the event has
// passed, the window set to the checked size), Shift+wheel zooms by menu steps, Ctrl+Alt with a digit or
// letter also reaches the editing view, closing posts "KeyViewType", and
// restoring or maximizing the window (its frame's state) posts it again.
class BitmapWinEvents : public QObject {
 public:
  // Keeps the window's handle instead of its pointer. Events and the delayed snap look the object
  // up again and do nothing when the lookup gives none or an object of another class.
  BitmapWinEvents(uint32_t window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    Obj w = ObjectFromHandle(window_);
    if (!w || !IsBitmapWin(w)) return false;
    // Tested before the parent check below because the filter may also sit on the outer frame, and
    // the frame is where minimizing and maximizing show. Qt sends this event after the change, so
    // isMinimized gives the new state and oldState the one before.
    if (e->type() == QEvent::WindowStateChange) {
      auto* frame = qobject_cast<QWidget*>(watched);
      const auto* change = static_cast<QWindowStateChangeEvent*>(e);
      const bool restored = frame && !frame->isMinimized() && (change->oldState() & Qt::WindowMinimized);
      if (frame && (frame->isMaximized() || restored))
        CatchFailure([&] { PostFact(NameOf("KeyViewType"), NameOf("BitmapView")); });
      return false;
    }
    // The parent is the host widget. From here on, events of the outer frame are left alone, so a
    // resize or close seen by both widgets is handled once.
    if (watched != parent()) return false;
    switch (e->type()) {
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        // Shift must be the sole modifier; with Ctrl or Alt added, the event goes on to its usual
        // handling.
        if (we->modifiers() != Qt::ShiftModifier) return false;
        const QPoint d = we->angleDelta();
        // Some platforms turn a Shift+wheel movement into a horizontal one, leaving y at 0, so x
        // is used then.
        const int delta = d.y() != 0 ? d.y() : d.x();
        // Qt reports 120 for one notch of an ordinary wheel. The integer division gives -2 for
        // -240 and 0 for 60. The event is consumed in either case, so the view does not scroll as
        // well.
        if (Obj v = O(w, kWView)) CatchFailure([&] { BMViewWheelZoom(v, delta / 120); });
        return true;
      }
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        const auto mods = ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        const int k = ke->key();
        // Qt's codes for digits and capital letters equal their ASCII values, so the key can be
        // compared with characters and passed on as it is. The event is not consumed, and normal
        // key handling still follows.
        if (mods == (Qt::ControlModifier | Qt::AltModifier) && k >= '0' && k <= 'Z')
          if (Obj v = O(w, kWView)) CatchFailure([&] { Send<sel::MRespKeyDown_t>(v, k); });
        return false;
      }
      case QEvent::Close:
        CatchFailure([&] { PostFact(NameOf("KeyViewType"), NameOf("NoView")); });
        return false;
      case QEvent::Resize:
        // The bar is moved at once, while the size is corrected later: setting a new size from
        // inside the resize event would nest one resize in another.
        PlaceBars(w);
        ScheduleSnap(static_cast<QWidget*>(watched)->size());
        return false;
      case QEvent::Show:
        PlaceBars(w);
        return false;
      default:
        return false;
    }
  }

 private:
  // A size the window was snapped to does not snap again (the fit that
  // follows a resize may change the scale; the window keeps its size).
  void ScheduleSnap(const QSize& now) {
    // While a snap is waiting, further resizes add no timer. The waiting one reads the host's size
    // when it fires, so a burst of resizes ends in one snap of the last size.
    if (now == snapped_ || pending_) return;
    pending_ = true;
    // With this object as the timer's context, Qt drops the call if the filter is destroyed first.
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      Obj w = ObjectFromHandle(window_);
      auto* host = qobject_cast<QWidget*>(parent());
      // A maximized or minimized window has its size from the window system, so it is not snapped.
      if (!w || !IsBitmapWin(w) || !host || WinIsMaximized(w) || WinIsMinimized(w)) return;
      FixPoint size{FixedFromInt(host->width()), FixedFromInt(host->height())};
      CheckSize(w, &size);
      // Recorded before the size is set, because setting it brings another Resize event back to
      // this filter. That event finds its size equal to snapped_ and stops, which ends the cycle.
      snapped_ = QSize(FixedRound(size.x), FixedRound(size.y));
      if (snapped_ != host->size()) CatchFailure([&] { Send<sel::MWinSetSize_t>(w, size.x, size.y); });
    });
  }

  uint32_t window_;
  // Starts as Qt's invalid size (-1 by -1), which no real widget size equals, so the first resize
  // is not skipped.
  QSize snapped_;
  bool pending_ = false;
};

// The callback is a plain function without captures, so the counter travels through the data
// pointer.
int32_t CountBitmapWindows() {
  int32_t n = 0;
  EachWindow(kClass_BitmapWin, [](Obj, void* data) { ++*static_cast<int32_t*>(data); }, &n);
  return n;
}

// The strike a new window shows: the one of the "PointSize" fact, else the
// document's first (posted as the new "PointSize").
Obj ChooseStrike(Obj doc) {
  // A fact that is out of the range 1 to 255, or whose size finds no strike, falls back to the
  // document's first strike and is left as it was. A new fact is posted only when there was none.
  // The result is null when the document has no strike to give.
  Obj name = NameOf("PointSize");
  if (PeekFact(name)) {
    const int32_t size = PeekFactInteger(name);
    if (size >= 1 && size <= 255)
      if (Obj s = KipDocGetBMFont(doc, tag::bitmapFonts, size, false, 2)) return s;
    return KipDocGetBMFont(doc, tag::bitmapFonts, 0, false, 8);
  }
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, 0, false, 8);
  if (!strike) return nullptr;
  // The base blackboard is on top just while the fact is posted. A failure in posting is caught,
  // so the pop always follows and the stack is left as it was found.
  AppPushBB(AppBaseBlackBoard());
  CatchFailure([&] { PostFactInteger(name, TagDictGetLong(strike, tag::em)); });
  AppPopBB();
  return strike;
}

// Returns null when the font window is missing, has no document or font, or no strike is found. A
// failure while building closes the window and is raised again to the caller, so no half-built
// window is returned.
Obj NewWin(ClassIndex cls, Obj fontWindow, int32_t code) {
  Obj doc = fontWindow ? FontWinDoc(fontWindow) : nullptr;
  Obj font = fontWindow ? FontWinFont(fontWindow) : nullptr;
  if (!doc || !font) return nullptr;
  Obj strike = ChooseStrike(doc);
  if (!strike) return nullptr;
  const int32_t size = TagDictGetLong(strike, tag::em);
  // Counted before the new window exists, so the first one is offset by 0 and the third by 20
  // pixels each way.
  const int32_t n = CountBitmapWindows();
  Obj w = NewDocumentWindow(cls);
  Obj charView = nullptr, info = nullptr, lock = nullptr, view = nullptr, sv = nullptr;
  bool added = false;
  // The building runs inside one catch so that the references taken below are dropped whether it
  // succeeds or fails.
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::MWinSetSize_t>(w, FixedFromInt(kBitmapWinWidth), FixedFromInt(kBitmapWinHeight));
    if (QWidget* outer = WindowOuter(w)) outer->move(10 * n, 10 * n);
    // A remembered placement of the last bitmap window (cascaded) wins.
    WinPlaceNewWindow(w, kPlacementBitmapWindow);
    Obj bmChar = FontGetChar(strike, code, nullptr, 1);
    Obj outlineChar = FontGetChar(font, code, nullptr, 1);
    if (!bmChar || !outlineChar) RaiseFailure(kFailNoMemory, 0);
    Obj content = Send<sel::MWinGetContentView_t>(w);
    Send<sel::MViewSetAutosizeSubviews_t>(content, true);
    const FixRect F = MViewFrame(content);
    const Fixed band = FixedFromInt(kBitmapBandHeight), pw = FixedFromInt(kBitmapPreviewWidth);
    const Fixed bar = FixedFromInt(BarExtent());
    // Coordinates grow upward, so the band is the strip just below F.top: the character view takes
    // its left kBitmapPreviewWidth and the info view the rest. The scroll view fills everything
    // under the band.
    const FixRect cf{F.left, F.top - band, F.left + pw, F.top};
    charView = ObjectRetain(Send<sel::NewBitmapCharView_t>(kClass_BitmapCharView, &cf, bmChar));
    Send<sel::MViewSetAutosizing_t>(charView, 20);
    const FixRect inf{F.left + pw, F.top - band, F.right, F.top};
    info = ObjectRetain(Send<sel::NewBitmapInfoView_t>(kClass_BitmapInfoView, &inf, bmChar, outlineChar));
    Send<sel::MViewSetAutosizing_t>(info, 18);
    // The lock box lies over the lower left corner of the scroll view, where the horizontal bar
    // would begin; PlaceBars moves the bar out of its way.
    const FixRect lf{F.left, F.bottom, F.left + 14 * kFixedOne, F.bottom + bar};
    lock = ObjectRetain(Send<sel::NewBitmapLockView_t>(kClass_BitmapLockView, &lf));
    // The bitmap view is given the info view and the lock box, so both must be made before it.
    view = ObjectRetain(Send<sel::NewBitmapView_t>(kClass_BitmapView, outlineChar, bmChar,
                                                   static_cast<int16_t>(size), info, lock));
    sv = ObjectRetain(NewScrollView(kClass_ScrollView, kClass_BitmapClipView,
                                    FixRect{F.left, F.bottom, F.right, F.top - band}, true, true, view, w));
    MViewAddSubview(content, sv);
    MViewAddSubview(content, charView);
    MViewAddSubview(content, info);
    MViewAddSubview(content, lock);
    added = true;
    // The view fields are filled before the setup calls below, because LockOf, ParentTitle and the
    // title code find the views through them.
    SetObjField(w->data, kWView, view);
    SetObjField(w->data, kWCharView, charView);
    SetObjField(w->data, kWInfo, info);
    Send<sel::BMViewSetup_t>(view);
    Send<sel::ScrollViewSetupScrollBars_t>(sv);
    WinSetParent(w, fontWindow);
    Send<sel::MWinSetFirstResponder_t>(w, view);
    Obj dm = KipDocDM(doc);
    for (Obj v : {view, charView, info}) DVSetDocMan(v, dm);
    Hold(w, kWOutline, outlineChar);
    Hold(w, kWBmChar, bmChar);
    Hold(w, kWDocMan, dm);
    // The result also records that the attach took place: FreeWin detaches only when this field is
    // set.
    if (dm) Hold(w, kWFontBB, Send<sel::DMAttachFontBB_t>(dm));
    SetField<uint32_t>(w->data, kWKey, 0);
    if (QWidget* host = WindowHost(w)) {
      // The host owns the filter, which goes away with it. When the outer frame is a different
      // widget, it gets the same filter for its state changes.
      auto* events = new BitmapWinEvents(ObjectHandle(w), host);
      host->installEventFilter(events);
      if (QWidget* outer = WindowOuter(w); outer && outer != host) outer->installEventFilter(events);
    }
    PlaceBars(w);
  });
  // Gives up the references taken above, on success and on failure alike.
  for (Obj o : {charView, info, lock, view, sv}) ObjectRelease(o);
  (void)added;
  if (f.failed) {
    // Closing has its own catch, so a second failure there cannot replace the first one, which is
    // the one raised.
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    RaiseFailure(f.code, f.value);
  }
  return w;
}

// Goes through the same message a parent sends when its title changes, so both ways build the
// title in ParentTitle. Without a parent the name part is empty.
void RebuildTitle(Obj w) {
  Obj parent = WinGetParent(w);
  const std::string text = parent ? Send<sel::MWinGetTitle_t>(parent) : std::string();
  Send<sel::WinParentTitle_t>(w, &text);
}

// The character and the size come from the bitmap view, not from the window's own fields. A title
// built before the view has taken a new character still shows the old one, so the stepping
// functions rebuild it after telling the parts.
int32_t ParentTitle(Obj w, const std::string* parentTitle) {
  Obj v = O(w, kWView);
  if (!v) return 0;
  Obj ch = Send<sel::ViewGetChar_t>(v);
  std::string title =
      BitmapWindowTitle(parentTitle ? *parentTitle : std::string(), Send<sel::GetPointSize_t>(v), ch);
  Send<sel::MWinSetTitle_t>(w, &title);
  return 0;
}

// Rounds the size in place to whole zoomed pixels plus the fixed parts. With a bar of 16 at 4x,
// width 304 gives (304 - 16 + 1) / 4 = 72.25, rounded to 72, and 72 * 4 + 15 = 303. Height 300
// gives (300 - 16 - 43) / 4 = 60.25, rounded to 60, and 60 * 4 + 59 = 299. Without a view the size
// stays as it is.
void CheckSize(Obj w, FixPoint* size) {
  Obj v = O(w, kWView);
  if (!v || !size) return;
  const int bar = BarExtent();
  BMWinSnapSize(&size->x, &size->y, BMViewScale(v), bar, bar);
}

// The superclass fills both limits first. Its minimum is then replaced outright, while its maximum
// is only ever lowered, to at most 32767. Either pointer may be null here.
void GetResizeLimits(Obj w, FixPoint* mn, FixPoint* mx) {
  SendAs<sel::MWinGetResizeLimits_t>(kClass_VNWindow, w, mn, mx);
  if (mn) *mn = FixPoint{FixedFromInt(kBitmapWinWidth), FixedFromInt(kBitmapWinMinHeight)};
  if (mx) {
    mx->x = std::min(mx->x, FixedFromInt(32767));
    mx->y = std::min(mx->y, FixedFromInt(32767));
  }
}

// The superclass lays out the window first; the bar is then moved again, since that layout may
// have put it back under the lock box. The fit is caught so that the flag is switched off even
// when it fails.
void HasResized(Obj w) {
  SendAs<sel::MWinHasResized_t>(kClass_VNWindow, w);
  PlaceBars(w);
  Obj v = O(w, kWView);
  if (!v) return;
  gFitOnResize = true;
  if (PrefGetValue(0) != 0) CatchFailure([&] { Send<sel::DoFitInWindow_t>(v, 0, 0); });
  gFitOnResize = false;
}

// The bit makes a second call harmless: requests are not added twice. Without a font blackboard
// nothing is registered and the bit stays clear.
void Register(Obj w) {
  Obj bb = O(w, kWFontBB);
  if (!bb || (KeyState(w) & kKeyReceivers)) return;
  BBRequestAdd(bb, NameOf("CharSelection"), w, sel::BBReceiver);
  BBRequestAdd(bb, NameOf("BMCharSelection"), w, sel::BBReceiver);
  SetKeyState(w, kKeyReceivers, 0);
}
// Clears the bit even when the font's blackboard is gone, since there are no requests left to
// remove then.
void Unregister(Obj w) {
  Obj bb = O(w, kWFontBB);
  if (!(KeyState(w) & kKeyReceivers)) return;
  if (bb) {
    BBRequestRemove(bb, NameOf("CharSelection"), w);
    BBRequestRemove(bb, NameOf("BMCharSelection"), w);
  }
  SetKeyState(w, 0, kKeyReceivers);
}

// The character's blackboard (its command history) on top of the stack.
void PushChar(Obj w, Obj c) {
  Obj dm = O(w, kWDocMan);
  if (!dm || !c) return;
  Send<sel::DMAttachCharBB_t>(dm, c);
  Send<sel::DMCharBBsPush_t>(dm, c);
}
// Undoes PushChar in reverse order. The two steps are caught separately, so a failed pop does not
// keep the blackboard from being detached.
void PopChar(Obj w, Obj c) {
  Obj dm = O(w, kWDocMan);
  if (!dm || !c) return;
  CatchFailure([&] { Send<sel::DMCharBBsPop_t>(dm, c); });
  CatchFailure([&] { Send<sel::DMDetachCharBB_t>(dm, c); });
}

// Order matters: the font's blackboard goes on the stack first, the selections are posted, and the
// character's blackboard is pushed last so that it lies above the font's. The two bits keep a
// repeated call from pushing or registering what is already there.
void BecomeKey(Obj w) {
  if (Obj bb = O(w, kWFontBB); bb && !(KeyState(w) & kKeyFontBB)) {
    AppPushBB(bb);
    SetKeyState(w, kKeyFontBB, 0);
  }
  PostCharSelection(O(w, kWOutline));
  PostFact(NameOf("BMCharSelection"), O(w, kWBmChar));
  SendAs<sel::MWinBecomeKey_t>(kClass_VNWindow, w);
  if (!(KeyState(w) & kKeyReceivers)) {
    PushChar(w, O(w, kWBmChar));
    Register(w);
  }
}

// Takes things down in the reverse order of BecomeKey. The character's blackboard must go first,
// because the font's is popped only when it is on top.
void ResignKey(Obj w) {
  if (KeyState(w) & kKeyReceivers) {
    Unregister(w);
    PopChar(w, O(w, kWBmChar));
  }
  SendAs<sel::MWinResignKey_t>(kClass_VNWindow, w);
  if (KeyState(w) & kKeyFontBB) {
    // Pops nothing but this window's own blackboard, and leaves the last entry of the stack in
    // place.
    if (AppBlackBoardDepth() > 1 && AppTopBlackBoard() == O(w, kWFontBB)) AppPopBB();
    SetKeyState(w, 0, kKeyFontBB);
  }
}

// Reached through the blackboard when a fact changes and directly from the stepping functions, so
// the same value may arrive twice.
void Receive(Obj w, Obj name, Obj value) {
  if (name == NameOf("CharSelection")) {
    // This selection is a list, of which the window follows the first entry. An empty list or
    // another kind of value leaves the current character in place.
    if (!value || !ObjectIsKindOf(value, kClass_MList) || MListSize(value) == 0) return;
    Obj first = MListAt(value, 0);
    if (!first || !ObjectIsKindOf(first, kClass_GenericCharacter)) return;
    Hold(w, kWOutline, first);
    RebuildTitle(w);
  } else if (name == NameOf("BMCharSelection")) {
    // Ignoring the character already shown makes a second delivery harmless; otherwise its
    // blackboard would be popped and pushed again.
    if (!value || value == O(w, kWBmChar) || !ObjectIsKindOf(value, kClass_GenericCharacter)) return;
    HeldRef keep(value);
    Obj old = O(w, kWBmChar);
    // Hold drops the window's reference to the old character, yet PopChar still needs it, so an
    // extra one is kept until the swap is done.
    if (old) ObjectRetain(old);
    Hold(w, kWBmChar, value);
    // The character's blackboard is on the stack only while the receivers are registered. A window
    // that is not key just changes its field, and BecomeKey pushes the new character later.
    if (KeyState(w) & kKeyReceivers) {
      PopChar(w, old);
      PushChar(w, value);
    }
    if (old) ObjectRelease(old);
    RebuildTitle(w);
  }
}

// The placement is saved while the window still stands. The extra reference covers only the saving
// and is given back before the superclass closes the window.
void CloseWin(Obj w) {
  {
    HeldRef hold(w);
    WinSavePlacement(w, kPlacementBitmapWindow);
  }
  SendAs<sel::MWinClose_t>(kClass_VNWindow, w);
}

int32_t InvalidateWin(Obj w) {
  for (size_t off : {kWView, kWCharView, kWInfo})
    if (Obj v = O(w, off)) Send<sel::MViewInvalidate_t>(v, nullptr);
  if (Obj lock = LockOf(w)) Send<sel::MViewInvalidate_t>(lock, nullptr);
  return 0;
}

// Also undoes the key state, for a window freed without having resigned key. Failures are caught
// step by step so that the later ones still run, and the superclass comes last because it disposes
// of the object itself.
void FreeWin(Obj w) {
  if (KeyState(w) & kKeyReceivers) {
    CatchFailure([&] { Unregister(w); });
    PopChar(w, O(w, kWBmChar));
  }
  if (KeyState(w) & kKeyFontBB) {
    if (AppBlackBoardDepth() > 1 && AppTopBlackBoard() == O(w, kWFontBB)) AppPopBB();
  }
  SetField<uint32_t>(w->data, kWKey, 0);
  // The views are cut off from the document manager before the window gives up its own reference
  // to it.
  for (size_t off : {kWView, kWCharView, kWInfo})
    if (Obj v = O(w, off)) CatchFailure([&] { DVSetDocMan(v, nullptr); });
  // Must come before the fields are cleared: it needs the manager, and the font blackboard field
  // shows that an attach has to be matched.
  if (Obj dm = O(w, kWDocMan); dm && O(w, kWFontBB)) CatchFailure([&] { Send<sel::DMDetachFontBB_t>(dm); });
  for (size_t off : {kWOutline, kWBmChar, kWFontBB, kWDocMan}) Hold(w, off, nullptr);
  // These fields are just cleared, with no release, unlike the ones emptied through Hold.
  for (size_t off : {kWView, kWCharView, kWInfo}) SetObjField(w->data, off, nullptr);
  SendAs<sel::Free_t>(kClass_VNWindow, w);
}

void CmdNextChar(Obj w, int32_t, int16_t) { BMWinStepChar(w, +1); }
void CmdPrevChar(Obj w, int32_t, int16_t) { BMWinStepChar(w, -1); }
void CmdNextSize(Obj w, int32_t, int16_t) { BMWinStepPointSize(w, true); }
void CmdPrevSize(Obj w, int32_t, int16_t) { BMWinStepPointSize(w, false); }

// Tells BMWinCloseOrphans whether kClass_BitmapWin has been set up and may be enumerated.
bool gInstalled = false;

// Runs once, through call_once. The document window and bitmap view classes are installed before
// this class gets its methods.
void Install() {
  gInstalled = true;
  InstallDocumentWindowClasses();
  InstallBitmapViewClasses();
  const ClassIndex c = kClass_BitmapWin;
  SetMethod<sel::NewBitmapWin_t>(c, &NewWin);
  SetMethod<sel::BMWinGetBMView_t>(c, [](Obj w) { return O(w, kWView); });
  SetMethod<sel::WinParentTitle_t>(c, &ParentTitle);
  SetMethod<sel::WinInvalidate_t>(c, &InvalidateWin);
  SetMethod<sel::MWinCheckSize_t>(c, &CheckSize);
  SetMethod<sel::MWinGetResizeLimits_t>(c, &GetResizeLimits);
  SetMethod<sel::MWinHasResized_t>(c, &HasResized);
  SetMethod<sel::MWinBecomeKey_t>(c, &BecomeKey);
  SetMethod<sel::MWinResignKey_t>(c, &ResignKey);
  SetMethod<sel::BBReceiver_t>(c, &Receive);
  SetMethod<sel::MWinClose_t>(c, &CloseWin);
  SetMethod<sel::Free_t>(c, &FreeWin);
  SetMethod<sel::DoNextChar_t>(c, &CmdNextChar);
  SetMethod<sel::DoPrevChar_t>(c, &CmdPrevChar);
  SetMethod<sel::DoNextPointSize_t>(c, &CmdNextSize);
  SetMethod<sel::DoPrevPointSize_t>(c, &CmdPrevSize);
  SetNullMethod<sel::EdgeBecomeKey_t>(c);
  SetNullMethod<sel::EdgeResignKey_t>(c);
}

}  // namespace

// Gives null for a null view, a view outside any window, and a view in another kind of window.
Obj BMWinOfView(Obj view) {
  Obj w = view ? Send<sel::MViewGetWindow_t>(view) : nullptr;
  return IsBitmapWin(w) ? w : nullptr;
}

// May be called any number of times: the classes are installed once, while the window maker is set
// again on each call.
void InstallBitmapWindowClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
  SetBitmapWindowMaker(&OpenBitmapWindow);
}

Obj OpenBitmapWindow(Obj fontWindow, int32_t code) {
  InstallBitmapWindowClasses();
  return Send<sel::NewBitmapWin_t>(static_cast<ClassIndex>(kClass_BitmapWin), fontWindow, code);
}

// These accessors accept any window and give null when it is not a bitmap window. They take no
// reference for the caller, who must retain what is to be kept.
Obj BMWinBitmapView(Obj w) { return IsBitmapWin(w) ? O(w, kWView) : nullptr; }
Obj BMWinCharView(Obj w) { return IsBitmapWin(w) ? O(w, kWCharView) : nullptr; }
Obj BMWinInfoView(Obj w) { return IsBitmapWin(w) ? O(w, kWInfo) : nullptr; }
Obj BMWinLockView(Obj w) { return IsBitmapWin(w) ? LockOf(w) : nullptr; }
Obj BMWinBitmapChar(Obj w) { return IsBitmapWin(w) ? O(w, kWBmChar) : nullptr; }
Obj BMWinOutlineChar(Obj w) { return IsBitmapWin(w) ? O(w, kWOutline) : nullptr; }

// Shows the same character code in the neighbouring strike. The strike and document are found from
// the current character; when there is no strike to step to, or it yields no character, nothing is
// posted or changed.
void BMWinStepPointSize(Obj w, bool next) {
  if (!IsBitmapWin(w)) return;
  Obj bmChar = O(w, kWBmChar);
  Obj strike = bmChar ? TagDictGet(bmChar, tag::font) : nullptr;
  Obj doc = strike ? TagDictGet(strike, tag::document) : nullptr;
  if (!doc) return;
  Obj v = O(w, kWView);
  const int32_t size = v ? Send<sel::GetPointSize_t>(v) : TagDictGetLong(strike, tag::em);
  Obj to = BMStepStrike(doc, size, next);
  if (!to) return;
  Obj newChar = FontGetChar(to, TagDictGetLong(bmChar, tag::charNum), nullptr, 1);
  if (!newChar) return;
  // ChooseStrike reads this fact, so it is kept in step with the size on show.
  PostFactInteger(NameOf("PointSize"), TagDictGetLong(to, tag::em));
  PostFact(NameOf("BMCharSelection"), newChar);
  // The parts take the character also when the window is not key (each
  // receiver ignores what it already shows).
  Send<sel::BBReceiver_t>(w, NameOf("BMCharSelection"), newChar);
  for (Obj part : {v, O(w, kWCharView), O(w, kWInfo)})
    if (part) Send<sel::BBReceiver_t>(part, NameOf("BMCharSelection"), newChar);
  // Needed again although Receive already did it: the window was told first, when the view, from
  // which the title is read, still had the old character.
  RebuildTitle(w);
  if (v) {
    // Marks the fit that follows as one not caused by a resize.
    gFitOnResize = false;
    Send<sel::DoFitInWindow_t>(v, 0, 0);
  }
}

void BMWinStepChar(Obj w, int32_t delta) {
  if (!IsBitmapWin(w)) return;
  Obj bmChar = O(w, kWBmChar), outline = O(w, kWOutline);
  Obj strike = bmChar ? TagDictGet(bmChar, tag::font) : nullptr;
  Obj outlineFont = outline ? TagDictGet(outline, tag::font) : nullptr;
  if (!strike || !outlineFont) return;
  // The code wraps at both ends. With maxChars 256, 255 + 1 gives 0 and 0 - 1 gives 255.
  const int32_t code = BMStepCode(TagDictGetLong(bmChar, tag::charNum), delta, TagDictGetLong(strike, tag::maxChars));
  Obj newBm = FontGetChar(strike, code, nullptr, 1);
  Obj newOutline = FontGetChar(outlineFont, code, nullptr, 1);
  // The two characters change together or not at all, so the outline and the bitmap keep the same
  // code.
  if (!newBm || !newOutline) return;
  BMWinShowChar(w, newOutline, newBm);
}

void BMWinShowChar(Obj w, Obj newOutline, Obj newBm) {
  PostCharSelection(newOutline);
  PostFact(NameOf("BMCharSelection"), newBm);
  // The parts take the characters also when the window is not key (each
  // receiver ignores what it already shows).
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  // Keeps the list alive while the receivers below run.
  HeldRef keep(list);
  // Receivers of "CharSelection" expect a list, so the single outline character is wrapped in one;
  // "BMCharSelection" carries the character itself.
  MListInsLast(list, newOutline);
  Send<sel::BBReceiver_t>(w, NameOf("CharSelection"), list);
  Send<sel::BBReceiver_t>(w, NameOf("BMCharSelection"), newBm);
  for (Obj part : {O(w, kWView), O(w, kWCharView), O(w, kWInfo)})
    if (part) {
      Send<sel::BBReceiver_t>(part, NameOf("CharSelection"), list);
      Send<sel::BBReceiver_t>(part, NameOf("BMCharSelection"), newBm);
    }
  RebuildTitle(w);
  if (Obj parent = WinGetParent(w))
    if (Obj content = Send<sel::MWinGetContentView_t>(parent)) Send<sel::MViewInvalidate_t>(content, nullptr);
  if (Obj v = O(w, kWView)) Send<sel::ApexViewUpdate_t>(v);
}

bool BMWinFitOnResize() { return gFitOnResize; }
void BMWinSetFitOnResize(bool on) { gFitOnResize = on; }

void BMWinCloseOrphans(Obj doc) {
  // Without the window classes there is no bitmap window to close.
  if (!doc || !gInstalled) return;
  // Windows are gathered first and closed afterwards, so the set of windows does not change while
  // EachWindow walks through it.
  struct Data {
    Obj doc;
    std::vector<Obj> closing;
  } data{doc, {}};
  EachWindow(
      kClass_BitmapWin,
      [](Obj w, void* p) {
        auto* d = static_cast<Data*>(p);
        Obj c = O(w, kWBmChar);
        Obj strike = c ? TagDictGet(c, tag::font) : nullptr;
        // A strike taken out of the list may have lost its document: the
        // window's font window tells whose it is.
        Obj parent = WinGetParent(w);
        if (!parent || FontWinDoc(parent) != d->doc) return;
        // A character whose strike is gone (or no longer listed) closes.
        const int32_t size = strike ? TagDictGetLong(strike, tag::em) : 0;
        Obj now = size >= 1 && size <= 255 ? KipDocGetBMFont(d->doc, tag::bitmapFonts, size, false, 2) : nullptr;
        // The strike itself is compared, not its size: if a 12 pt strike was replaced by another
        // of 12 pt, windows on the old one close too. A size outside 1 to 255 finds no strike and
        // also closes the window.
        if (!strike || now != strike) d->closing.push_back(w);
      },
      &data);
  // Each close is caught on its own, so one that fails does not leave the remaining windows open.
  for (Obj w : data.closing) CatchFailure([&] { Send<sel::MWinClose_t>(w); });
}

}  // namespace kip
