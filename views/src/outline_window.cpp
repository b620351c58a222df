// OutlineWin: builds, lays out, titles and closes the outline window and
// routes its arrow keys, Ctrl+wheel, closing and resizing.
#include "kip/views/outline_window.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "kip/app/preferences.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/info_view.h"
#include "kip/views/lock_view.h"
#include "kip/views/outline_view.h"

namespace kip {
namespace {

// Byte offsets into the window's data block: the outline view comes right after the inherited
// fields, then the information bar and the lock bar, and the block ends at 54. NewWin drops its
// own holds after storing the three and FreeWin clears them without a release, so the fields own
// nothing.
constexpr size_t kView = kVNWindowSize, kInfo = 46, kLock = 50;
constexpr int16_t kOutlineWinSize = 54;

Obj O(Obj w, size_t off) { return GetObjField(w->data, off); }
// The fact names the view uses are held for the run: a name that only a
// blackboard's receiver list holds would go with that list's last entry.
Obj NameOf(const char* text) {
  // The key is the text itself, so two pointers to equal text share one entry; nothing is ever
  // erased.
  static std::map<std::string, Obj> kept;
  auto it = kept.find(text);
  if (it == kept.end()) it = kept.emplace(text, InternMName(text)).first;
  return it->second;
}

int BarHeight() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// The horizontal bar starts right of the lock bar.
void PlaceBars(Obj w) {
  // Safe to repeat: the bar moves only while its left edge lies left of the lock bar's right edge.
  // With a lock bar from 0 to W, a bar at 0 moves to W, and the next call finds W < W false.
  Obj sv = Send<sel::_MWinGetScrollView_t>(w);
  QScrollBar* h = sv ? ScrollViewBar(sv, false) : nullptr;
  if (!h) return;
  const QRect g = h->geometry();
  // A bar no wider than the lock bar would be left with a zero or negative width.
  if (g.width() <= kLockBarWidth) return;
  if (Obj lock = O(w, kLock)) {
    const FixRect f = MViewFrame(lock);
    if (g.left() < (f.right >> 16)) h->setGeometry(g.left() + kLockBarWidth, g.top(), g.width() - kLockBarWidth, g.height());
  }
}

// The window's own handling of host events: Ctrl+wheel zooms, closing
// posts "KeyViewType", a size change lays out the lock bar again.
class OutlineEvents : public QObject {
 public:
  // Keeps a handle, not a pointer, because the filter belongs to the host widget and may see
  // events when the window object is gone.
  OutlineEvents(uint32_t window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject*, QEvent* e) override {
    Obj w = ObjectFromHandle(window_);
    if (!w) return false;
    switch (e->type()) {
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        // Ctrl must be the only modifier; Ctrl+Shift+wheel, for one, goes on to the host.
        if (we->modifiers() != Qt::ControlModifier) return false;
        Obj v = O(w, kView);
        if (!v) return true;
        const int32_t notches = OLViewWheelNotches(v, we->angleDelta().y());
        // A turn too small for a notch sends nothing but is still consumed. Failures are caught
        // here because an exception must not pass through Qt's event dispatch.
        if (notches) CatchFailure([&] { Send<sel::OLViewWheelZoom_t>(v, notches); });
        return true;
      }
      case QEvent::Close:
        // The fact is posted before the host handles the close, and returning false lets that
        // close go ahead.
        CatchFailure([&] { PostFact(NameOf("KeyViewType"), NameOf("NoView")); });
        return false;
      case QEvent::Resize:
      case QEvent::Show:
        PlaceBars(w);
        return false;
      default:
        return false;
    }
  }

 private:
  uint32_t window_;
};

// At least four upper-case digits: 65 gives "0041" and 0x1F600 gives "1F600". The value must not
// be negative, as the buffer has no room for a sign-extended 64-bit number; the title code writes
// "**" in that case.
std::string HexUnicode(int32_t u) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.4lX", static_cast<unsigned long>(u));
  return buffer;
}

// Arguments are checked before a window exists, so those failures need no cleanup. From then on
// the build runs under CatchFailure, and a failure closes the half-built window before it is
// raised again.
Obj NewWin(ClassIndex cls, Obj fontWindow, int32_t code) {
  if (!fontWindow) RaiseFailure(-50, 0);  // an outline window belongs to a font window
  Obj font = FontWinFont(fontWindow);
  if (!font) RaiseFailure(-50, 0);
  Obj w = NewDocumentWindow(cls);
  // Declared outside the guarded block so that the release loop can reach whatever was made before
  // a failure.
  Obj info = nullptr, lock = nullptr, view = nullptr, sv = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    int width = 0, height = 0;
    QWidget* area = CurrentWindowAppHooks().mdiArea ? CurrentWindowAppHooks().mdiArea() : nullptr;
    OutlineWindowDefaultSize(area ? area->width() : 0, area ? area->height() : 0, &width, &height);
    Send<sel::MWinSetSize_t>(w, FixedFromInt(width), FixedFromInt(height));
    Obj content = Send<sel::MWinGetContentView_t>(w);
    Send<sel::MViewSetAutosizeSubviews_t>(content, true);
    const FixRect F = MViewFrame(content);
    const Fixed barH = FixedFromInt(BarHeight());
    // The y axis points up, so the bar is the strip of kInfoBarHeight just below the content's top
    // edge. Each new view is retained at once, to last until the content view has it.
    info = NewMViewWith(static_cast<ClassIndex>(kClass_InfoView), FixRect{F.left, F.top - kInfoBarHeight * kFixedOne, F.right, F.top});
    ObjectRetain(info);
    Send<sel::MViewSetAutosizing_t>(info, 0x12);
    // Lower left corner, as high as a scroll bar, in the place PlaceBars clears by moving the
    // horizontal bar right.
    lock = NewMViewWith(static_cast<ClassIndex>(kClass_LockView),
                        FixRect{F.left, F.bottom, F.left + kLockBarWidth * kFixedOne, F.bottom + barH});
    ObjectRetain(lock);
    // The information bar is shown and the view starts locked.
    Send<sel::SetInfoVisible_t>(lock, true);
    Send<sel::SetLockInfo_t>(lock, true);
    bool created = false;
    // Raised inside the guarded block, so a missing character also closes the new window.
    Obj ch = FontGetChar(font, code, &created, 1);
    if (!ch) RaiseFailure(-50, 0);
    // The outline view is given both bars, so they have to exist first.
    view = NewOutlineView(ch, info, lock);
    ObjectRetain(view);
    // Fills the content from its bottom edge up to the information bar; its lower left corner
    // overlaps the lock bar.
    sv = NewScrollView(kClass_ScrollView, kClass_ClipView, FixRect{F.left, F.bottom, F.right, F.top - kInfoBarHeight * kFixedOne},
                       true, true, view, w);
    ObjectRetain(sv);
    MViewAddSubview(content, sv);
    MViewAddSubview(content, info);
    MViewAddSubview(content, lock);
    // The fields must be set before PlaceBars runs at the end, since it finds the lock bar through
    // them.
    SetObjField(w->data, kView, view);
    SetObjField(w->data, kInfo, info);
    SetObjField(w->data, kLock, lock);
    Send<sel::OLViewSetup_t>(view);
    Send<sel::ScrollViewSetupScrollBars_t>(sv);
    WinSetParent(w, fontWindow);
    Send<sel::MWinSetFirstResponder_t>(w, view);
    Obj doc = FontWinDoc(fontWindow);
    Obj manager = doc ? KipDocDM(doc) : nullptr;
    // Registers the view with the document's manager; CloseWin undoes this. Without a document or
    // manager the step is skipped.
    if (manager) Send<sel::DMDocViewAdd_t>(manager, view);
    // The host is the filter's Qt parent and deletes it.
    if (QWidget* host = WindowHost(w)) host->installEventFilter(new OutlineEvents(ObjectHandle(w), host));
    PlaceBars(w);
  });
  // Runs on success and on failure; after an early failure the later entries are still null.
  for (Obj o : {info, lock, view, sv}) ObjectRelease(o);
  if (f.failed) {
    // With no view in the field, CloseWin skips the manager step. A second failure while closing
    // is dropped, so the caller gets the first one.
    SetObjField(w->data, kView, nullptr);
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    RaiseFailure(f.code, f.value);
  }
  return w;
}

// A null parent title counts as empty, and a missing view still gives a title, built for a null
// character.
int32_t ParentTitle(Obj w, const std::string* parentTitle) {
  Obj v = O(w, kView);
  Obj ch = v ? OLViewCharacter(v) : nullptr;
  std::string title = OutlineWindowTitle(parentTitle ? *parentTitle : std::string(), ch);
  Send<sel::MWinSetTitle_t>(w, &title);
  return 0;
}

void HasResized(Obj w) {
  SendAs<sel::MWinHasResized_t>(kClass_VNWindow, w);
  PlaceBars(w);
  Obj v = O(w, kView);
  // Preference 0 switches refitting on resize. The failure is caught so that the refitting mark is
  // cleared on every path.
  if (v && PrefGetValue(0) != 0) {
    OLViewSetRefitting(true);
    CatchFailure([&] { Send<sel::DoFitInWindow_t>(v, 0, 0); });
    OLViewSetRefitting(false);
  }
}

// The inherited minimum is replaced, while the inherited maximum is only lowered, to 32767, the
// largest whole number a signed 16.16 value holds. Either pointer may be null.
void GetResizeLimits(Obj w, FixPoint* mn, FixPoint* mx) {
  SendAs<sel::MWinGetResizeLimits_t>(kClass_VNWindow, w, mn, mx);
  if (mn) *mn = FixPoint{FixedFromInt(kOutlineMinWidth), FixedFromInt(kOutlineMinHeight)};
  if (mx) {
    mx->x = std::min(mx->x, FixedFromInt(32767));
    mx->y = std::min(mx->y, FixedFromInt(32767));
  }
}

void CloseWin(Obj w) {
  {
    // Held while the view leaves its manager; let go before the framework's
    // close, which frees the window whatever its count.
    HeldRef hold(w);
    // Placement is saved while the window still exists; the inherited close below ends it.
    WinSavePlacement(w, kPlacementOutlineWindow);
    if (Obj v = O(w, kView)) {
      // A failure in the manager is swallowed so that the window still closes.
      if (Obj m = DVGetDocMan(v)) CatchFailure([&] { Send<sel::DMDocViewRemove_t>(m, v); });
    }
  }
  SendAs<sel::MWinClose_t>(kClass_VNWindow, w);
}

int32_t InvalidateWin(Obj w) {
  for (size_t off : {kView, kInfo, kLock})
    if (Obj v = O(w, off)) Send<sel::MViewInvalidate_t>(v, nullptr);
  return 0;
}

void FreeWin(Obj w) {
  // Cleared before the inherited Free, so that code reading the fields during teardown finds null
  // rather than a dying view.
  for (size_t off : {kView, kInfo, kLock}) SetObjField(w->data, off, nullptr);
  SendAs<sel::Free_t>(kClass_VNWindow, w);
}

void Install() {
  // The window and view classes that NewWin builds from are installed before the methods that use
  // them.
  InstallDocumentWindowClasses();
  InstallOutlineViewClass();
  InstallInfoViewClass();
  InstallLockViewClass();
  const ClassIndex c = kClass_OutlineWin;
  SetMethod<sel::NewOutlineWin_t>(c, &NewWin);
  SetMethod<sel::WinParentTitle_t>(c, &ParentTitle);
  SetMethod<sel::WinInvalidate_t>(c, &InvalidateWin);
  SetMethod<sel::MWinHasResized_t>(c, &HasResized);
  SetMethod<sel::MWinGetResizeLimits_t>(c, &GetResizeLimits);
  SetMethod<sel::MWinClose_t>(c, &CloseWin);
  SetMethod<sel::Free_t>(c, &FreeWin);
  SetNullMethod<sel::EdgeBecomeKey_t>(c);
  SetNullMethod<sel::EdgeResignKey_t>(c);
  static_assert(kOutlineWinSize == 54);
}

}  // namespace

void InstallOutlineWindowClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
  // Outside the once block, so each call sets the maker again, to the same function.
  SetOutlineWindowMaker(&OpenOutlineWindow);
}

Obj OpenOutlineWindow(Obj fontWindow, int32_t code) {
  InstallOutlineWindowClasses();
  // Not guarded, because NewWin closes its own window on failure; only the titling below needs
  // cleanup here.
  Obj w = Send<sel::NewOutlineWin_t>(static_cast<ClassIndex>(kClass_OutlineWin), fontWindow, code);
  const CaughtFailure f = CatchFailure([&] {
    std::string title = Send<sel::MWinGetTitle_t>(fontWindow);
    Send<sel::WinParentTitle_t>(w, &title);
  });
  if (f.failed) {
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    RaiseFailure(f.code, f.value);
  }
  return w;
}

// Parent "Foo", glyph "A" and code 65 give "Foo: A[0041]"; a negative code gives "Foo: A[**]".
std::string OutlineWindowTitle(const std::string& parentTitle, Obj ch) {
  Obj font = ch ? TagDictGet(ch, tag::font) : nullptr;
  const int32_t code = ch ? TagDictGetLong(ch, tag::charNum) : 0;
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
  // Reached when the character, font, encoding or name is missing.
  if (!name) name = EncodingNotdef();
  std::string glyph = name ? std::string(MStrView(name)) : std::string();
  int32_t unicode = -1;
  // A Unicode value stored in the character wins over one derived from the glyph name, even if it
  // is negative.
  if (ch && TagDictKnown(ch, tag::Unicode))
    unicode = TagDictGetLong(ch, tag::Unicode);
  else if (name)
    unicode = GlyphNameToUnicode(name);
  return parentTitle + ": " + glyph + "[" + (unicode < 0 ? std::string("**") : HexUnicode(unicode)) + "]";
}

// These three return the stored pointer without retaining it, and w must not be null.
Obj OutlineWinView(Obj w) { return O(w, kView); }
Obj OutlineWinInfoView(Obj w) { return O(w, kInfo); }
Obj OutlineWinLockView(Obj w) { return O(w, kLock); }

// Half the area's width and its full height, each raised to the minimum, so an area of 0 by 0
// gives the minimum size. A width of 1601 halves to 800.
void OutlineWindowDefaultSize(int areaWidth, int areaHeight, int* width, int* height) {
  *width = areaWidth / 2 > kOutlineMinWidth ? areaWidth / 2 : kOutlineMinWidth;
  *height = areaHeight > kOutlineMinHeight ? areaHeight : kOutlineMinHeight;
}

}  // namespace kip
