// VNWindow: the window tree, the document window list and its facts, the
// key hand-over, palette placement and remembered placements.
#include "kip/views/document_window.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/app/class_setup.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/platform/application.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

// Runs the document windows as a tree and as one flat list. Each window keeps a parent field,
// where pointing at itself means top of a tree, and a counted list of children. Creation, closing
// and freeing keep that tree and the shared list from DocWindowList in step and post the list as a
// fact. Gaining or losing key switches fact routing on or off, and a window that becomes main is
// posted as a fact and has the palettes placed by it. The rest saves a window's placement to a
// numbered slot, checks it when read back, and fits new windows into the MDI area.
constexpr uint16_t kAltKey = 0x02;

PaletteRestoreFn gPaletteRestore = nullptr;

// The slot is a static owned by the caller, so the text is interned on the first call and later
// calls return the stored name.
Obj KeptName(Obj* slot, const char* text) {
  if (!*slot) *slot = InternMName(text);
  return *slot;
}

Obj Parent(const ObjectRec* w) { return GetObjField(w->data, kVNWindowParentOffset); }
Obj Children(const ObjectRec* w) { return GetObjField(w->data, kVNWindowChildrenOffset); }

// Handles of a list's elements: a walk that may close windows reads each
// through its handle, so a window freed meanwhile is skipped.
std::vector<uint32_t> Handles(Obj list) {
  // A null list gives an empty vector and null elements are left out, so callers loop over the
  // result without a check of their own.
  std::vector<uint32_t> out;
  if (!list) return out;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i)
    if (Obj o = MListAt(list, i)) out.push_back(ObjectHandle(o));
  return out;
}

// The same list object is posted each time; the post itself is what announces that members or
// titles have changed.
void PostWindowList() { PostFact(WindowListFactName(), DocWindowList()); }

// ---- the tree ----
void AddChild(Obj w, Obj child) {
  // Refuses null, the window itself and a child already listed, so a child stands in the list once
  // at most. The child's parent field is not touched here; SetParent writes it before sending
  // this.
  Obj list = Children(w);
  if (!child || child == w || !list || MListIndex(list, child) >= 0) return;
  MListInsLast(list, child);
}
void RemoveChild(Obj w, Obj child) {
  Obj list = Children(w);
  if (!child || child == w || !list || MListIndex(list, child) < 0) return;
  // The list's reference goes; the child lives on while it is listed or
  // closing (both hold references of their own).
  MListDelItem(list, child);
}
// Passing w as its own parent detaches it. The field is written before either message goes out, so
// both parents already see the new state. Setting the same parent again moves the child to the
// end: with children A, B, setting A's parent anew gives B, A.
void SetParent(Obj w, Obj parent) {
  Obj old = Parent(w);
  SetObjField(w->data, kVNWindowParentOffset, parent);
  if (old && old != w) Send<sel::WinRemoveChild_t>(old, w);
  if (parent && parent != w) Send<sel::WinAddChild_t>(parent, w);
}
Obj GetParent(Obj w) { return Parent(w); }
// Climbs from w itself and returns the first window whose class is exactly kind; a subclass does
// not match. With kind 0, or when nothing matches, the topmost window is the answer. The guard
// ends the climb after 4096 steps should the parent fields form a ring.
Obj GetTopParent(Obj w, ClassIndex kind) {
  Obj top = w;
  for (int guard = 0; w && guard < 4096; ++guard) {
    if (kind != 0 && ObjectGetClass(w) == kind) return w;
    top = w;
    Obj up = Parent(w);
    if (!up || up == w) break;
    w = up;
  }
  return top;
}
// Closes the children of this kind, subclasses included. The walk needs the handle snapshot
// because detaching a child takes it out of the very list being walked.
void CloseAllKind(Obj w, ClassIndex kind) {
  for (uint32_t h : Handles(Children(w))) {
    Obj child = ObjectFromHandle(h);
    if (!child || !ObjectIsKindOf(child, kind)) continue;
    // Detached before closing, so the child's own close finds itself as parent and does not go on
    // to its former siblings when Alt is held.
    Send<sel::WinSetParent_t>(child, child);
    Send<sel::MWinClose_t>(child);
  }
}
void EachChild(Obj w, WindowEachFn fn, void* data) {
  for (uint32_t h : Handles(Children(w)))
    if (Obj child = ObjectFromHandle(h)) fn(child, data);
}
// Visits a view before its subviews and reads the subviews after fn returns, so views that fn adds
// below are visited too. The view handed to fn must therefore outlive the call.
void EachViewOf(Obj view, ViewEachFn fn, void* data) {
  fn(view, data);
  for (uint32_t h : Handles(Send<sel::MViewGetSubviews_t>(view)))
    if (Obj sub = ObjectFromHandle(h)) EachViewOf(sub, fn, data);
}
void EachView(Obj w, ViewEachFn fn, void* data) {
  if (Obj content = Send<sel::MWinGetContentView_t>(w)) EachViewOf(content, fn, data);
}
// The class the message is sent to is ignored; kind alone filters. Main windows are not met here,
// since NewWindow keeps them out of the list.
void EachWindowOf(ClassIndex, ClassIndex kind, WindowEachFn fn, void* data) {
  for (uint32_t h : Handles(DocWindowList()))
    if (Obj w = ObjectFromHandle(h); w && ObjectIsKindOf(w, kind)) fn(w, data);
}

// ---- life ----
// The first showing of a document window: inside the MDI area, at the
// next cascade step (a remembered placement keeps its place, pulled inside).
class FirstShowPlacer : public QObject {
 public:
  explicit FirstShowPlacer(QMdiSubWindow* sub) : QObject(sub) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Works once: the filter takes itself off at the first show. It goes by deleteLater because it
    // is still running inside its own call, and false lets the show event carry on.
    if (e->type() == QEvent::Show)
      if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
        sub->removeEventFilter(this);
        deleteLater();
        // WinPlaceNewWindow sets this property. A remembered window is only pulled inside the
        // area, while others take a cascade step.
        const bool remembered = sub->property(kRememberedPlacement).toBool();
        if (!sub->isMaximized() && !sub->isMinimized()) WinFitInMdiArea(sub, !remembered);
      }
    return false;
  }
};

// The host goes into the shell's MDI area when there is one.
void MakeWindow(Obj w, int16_t kind) {
  // The inherited method runs first, as the host placed in the MDI area below is looked up
  // afterwards. Main windows stop here and stay outside the area.
  SendAs<sel::_MWinMakeWindow_t>(kClass_ApexWindow, w, kind);
  if (ObjectIsKindOf(w, kClass_VNMainWindow)) return;
  const WindowAppHooks hooks = CurrentWindowAppHooks();
  auto* area = hooks.mdiArea ? qobject_cast<QMdiArea*>(hooks.mdiArea()) : nullptr;
  if (QWidget* host = WindowHost(w); area && host)
    if (QMdiSubWindow* sub = area->addSubWindow(host)) sub->installEventFilter(new FirstShowPlacer(sub));
}

// Builds the window through the inherited constructor, makes it its own parent, gives it an empty
// child list and enters it in the document list unless it is a main window.
Obj NewWindow(ClassIndex cls) {
  Obj w = Send<sel::NewMWindow_t>(cls, nullptr);
  try {
    FailFrame frame;
    SetObjField(w->data, kVNWindowParentOffset, w);
    // This reference belongs to the window and is given back in FreeWindow.
    SetObjField(w->data, kVNWindowChildrenOffset, ObjectRetain(Send<sel::NewMList_t>(kClass_MList)));
    if (!ObjectIsKindOf(w, kClass_VNMainWindow)) {
      MListInsLast(DocWindowList(), w);
      PostWindowList();
    }
  } catch (const Failure&) {
    ObjectFree(w);  // Free takes it out of the list and drops the child list
    throw;
  }
  return w;
}
Obj NewOfClass(ClassIndex cls) { return NewWindow(cls); }

// Undoes the window's ties in turn: parent, document list, children, then the inherited free. It
// also has to cope with a window NewWindow abandoned half built, hence the checks for a missing
// child list and an unlisted window.
void FreeWindow(Obj w) {
  Obj parent = Parent(w);
  if (parent && parent != w) {
    // Points the window at itself before the parent is told. A failure in the parent's method is
    // caught so that the rest of the freeing still happens.
    SetObjField(w->data, kVNWindowParentOffset, w);
    CatchFailure([&] { Send<sel::WinRemoveChild_t>(parent, w); });
  }
  if (Obj list = DocWindowList(); MListIndex(list, w) >= 0) {
    ObjectRetain(w);  // the list's release must not free the window again
    MListDelItem(list, w);
  }
  if (Obj children = Children(w)) {
    // Children still listed become their own parents.
    for (uint32_t h : Handles(children))
      if (Obj child = ObjectFromHandle(h)) SetObjField(child->data, kVNWindowParentOffset, child);
    // The field is emptied before the release, so nothing that runs during it can reach the list
    // through this window.
    SetObjField(w->data, kVNWindowChildrenOffset, nullptr);
    ObjectRelease(children);
  }
  SendAs<sel::Free_t>(kClass_ApexWindow, w);
}

void CloseWindow(Obj w) {
  // The window's own reference while it closes: dropping it from its
  // parent's children and from the list must not free it before the
  // framework's close does.
  ObjectRetain(w);
  const CaughtFailure caught = CatchFailure([&] {
    // Read before the next step overwrites the field; the Alt branch still needs the old parent.
    Obj parent = Parent(w);
    Send<sel::WinSetParent_t>(w, w);
    Send<sel::WinCloseAllKind_t>(w, kClass_VNWindow);
    // Alt extends the close to the old parent's children of this window's class. The window itself
    // has left that list by now, so it is not closed twice.
    if ((AppModifiers() & kAltKey) && parent && parent != w && ObjectFromHandle(ObjectHandle(parent)))
      Send<sel::WinCloseAllKind_t>(parent, ObjectGetClass(w));
    if (Obj list = DocWindowList(); MListIndex(list, w) >= 0) {
      MListDelItem(list, w);
      PostWindowList();
    }
    PostFact(MainWindowFactName(), nullptr);
    // While routing is off the post above waits in the fact buffer, and a
    // board may still hold this window as the main window: it lets go now,
    // before the framework frees the window whatever its count, or its late
    // release would free the record's next object (the fact buffer the
    // routing makes again below).
    Obj main = nullptr;
    // Peeks at the board and clears the entry when it names this very window; another main window
    // stays.
    if (AppPeekFact(MainWindowFactName(), &main) && main == w) AppPostFactThrough(MainWindowFactName(), nullptr);
    static Obj keyView = nullptr;
    MDictPut(AppBaseBlackBoard(), KeptName(&keyView, "KeyView"), nullptr);
  });
  // Stands outside the guarded block so that the framework's close runs even after a failure
  // above. Its own failure is dropped, and the earlier one is raised again at the end.
  CatchFailure([&] { SendAs<sel::MWinClose_t>(kClass_ApexWindow, w); });
  // ResignKey turns routing off and BecomeKey turns it on again. With the last document window
  // gone there may be no next BecomeKey, and posted facts would go on waiting.
  if (MListSize(DocWindowList()) == 0) SetFactRouting(true);
  if (caught.failed) RaiseFailure(caught.code, caught.value);
}

// Sets the title, passes it on to the children, and posts the window list again when this window
// is in it, since a new title leaves the list's members unchanged.
void SetTitle(Obj w, std::string* title) {
  SendAs<sel::MWinSetTitle_t>(kClass_ApexWindow, w, title);
  if (Obj children = Children(w)) {
    for (uint32_t h : Handles(children))
      if (Obj child = ObjectFromHandle(h)) Send<sel::WinParentTitle_t>(child, title);
  }
  if (MListIndex(DocWindowList(), w) >= 0) PostWindowList();
}

// Orders windows by the bytes of their titles, with a shorter title before a longer one that
// starts the same: "Font" against "Fonts" agrees for 4 bytes, then 4 < 5 gives -1. Bytes compare
// unsigned, so those from 0x80 up sort after ASCII. Equal titles, and objects that are no
// VNWindow, go to Object's compare.
int Compare(Obj self, Obj other) {
  if (other && ObjectIsKindOf(other, kClass_VNWindow)) {
    const std::string a = Send<sel::MWinGetTitle_t>(self);
    const std::string b = Send<sel::MWinGetTitle_t>(other);
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  }
  return SendAs<sel::_Compare_t>(kClass_Object, self, other);
}

// ---- key and main ----
void BecomeKey(Obj w) {
  // Taken while the window is surely alive. After a failure the handle shows whether it still
  // exists; if so it is closed, and the failure is raised either way.
  const uint32_t handle = ObjectHandle(w);
  const CaughtFailure f = CatchFailure([&] {
    SendAs<sel::MWinBecomeKey_t>(kClass_ApexWindow, w);
    Send<sel::EdgeBecomeKey_t>(w);
    if (Obj content = Send<sel::MWinGetContentView_t>(w)) WinPerformOnViews(content, sel::MViewBecomeKey);
  });
  if (f.failed) {
    if (ObjectFromHandle(handle) == w) Send<sel::MWinClose_t>(w);
    RaiseFailure(f.code, f.value);
  }
  // Reached on success alone, so routing resumes after the views and the window have all taken the
  // key.
  SetFactRouting(true);
}
void ResignKey(Obj w) {
  const uint32_t handle = ObjectHandle(w);
  const CaughtFailure f = CatchFailure([&] {
    // Reverse of BecomeKey: the views give up the key before the window does.
    if (Obj content = Send<sel::MWinGetContentView_t>(w)) WinPerformOnViews(content, sel::MViewResignKey);
    SendAs<sel::MWinResignKey_t>(kClass_ApexWindow, w);
    Send<sel::EdgeResignKey_t>(w);
  });
  if (f.failed) {
    if (ObjectFromHandle(handle) == w) Send<sel::MWinClose_t>(w);
    RaiseFailure(f.code, f.value);
  }
  SetFactRouting(false);
}
// The content view decides for the whole window; a window without one can give up the key at any
// time.
bool CanResignKey(Obj w) {
  Obj content = Send<sel::MWinGetContentView_t>(w);
  return content ? Send<sel::MViewCanResignKey_t>(content) : true;
}
void BecomeMain(Obj w) {
  SendAs<sel::MWinBecomeMain_t>(kClass_ApexWindow, w);
  // Posted before the palettes are placed, so whatever placing them triggers already finds the new
  // main window.
  PostFact(MainWindowFactName(), w);
  WinPlacePalettes(w);
}
void MoveTo(Obj w, Fixed x, Fixed y) {
  SendAs<sel::MWinMoveTo_t>(kClass_ApexWindow, w, x, y);
  // Palettes follow the main window; moving another window leaves them where they are.
  if (AppMainWindow() == w) WinPlacePalettes(w);
}
void MoveBy(Obj w, Fixed x, Fixed y) {
  SendAs<sel::MWinMoveBy_t>(kClass_ApexWindow, w, x, y);
  if (AppMainWindow() == w) WinPlacePalettes(w);
}
void MoveTopLeftTo(Obj w, Fixed x, Fixed y) {
  SendAs<sel::MWinMoveTopLeftTo_t>(kClass_ApexWindow, w, x, y);
  if (AppMainWindow() == w) WinPlacePalettes(w);
}
void HasResized(Obj w) {
  const uint32_t handle = ObjectHandle(w);
  // A failure while laying out the new size closes the window, if it still exists, and is then
  // raised, as with the key changes.
  const CaughtFailure f = CatchFailure([&] {
    SendAs<sel::MWinHasResized_t>(kClass_ApexWindow, w);
    WinPlacePalettes(w);
  });
  if (f.failed) {
    if (ObjectFromHandle(handle) == w) Send<sel::MWinClose_t>(w);
    RaiseFailure(f.code, f.value);
  }
}

void Install() {
  InstallScrollViewClasses();
  InstallWindowClasses();
  InstallBlackBoardClasses();
  const ClassIndex c = kClass_VNWindow;
  SetMethod<sel::New_t>(c, &NewOfClass);
  SetMethod<sel::Free_t>(c, &FreeWindow);
  SetMethod<sel::_Compare_t>(c, &Compare);
  SetMethod<sel::_MWinMakeWindow_t>(c, &MakeWindow);
  SetMethod<sel::MWinClose_t>(c, &CloseWindow);
  SetMethod<sel::MWinSetTitle_t>(c, &SetTitle);
  SetMethod<sel::MWinBecomeKey_t>(c, &BecomeKey);
  SetMethod<sel::MWinResignKey_t>(c, &ResignKey);
  SetMethod<sel::MWinCanResignKey_t>(c, &CanResignKey);
  SetMethod<sel::MWinBecomeMain_t>(c, &BecomeMain);
  SetMethod<sel::MWinMoveTo_t>(c, &MoveTo);
  SetMethod<sel::MWinMoveBy_t>(c, &MoveBy);
  SetMethod<sel::MWinMoveTopLeftTo_t>(c, &MoveTopLeftTo);
  SetMethod<sel::MWinHasResized_t>(c, &HasResized);
  SetNullMethod<sel::MWinCheckSize_t>(c);
  SetNullMethod<sel::MRespIdle_t>(c);
  SetMethod<sel::EachWindow_t>(c, &EachWindowOf);
  SetMethod<sel::WinAddChild_t>(c, &AddChild);
  SetMethod<sel::WinCloseAllKind_t>(c, &CloseAllKind);
  SetMethod<sel::WinEachChild_t>(c, &EachChild);
  SetMethod<sel::WinEachView_t>(c, &EachView);
  SetMethod<sel::WinGetParent_t>(c, &GetParent);
  SetMethod<sel::WinGetTopParent_t>(c, &GetTopParent);
  SetMethod<sel::WinRemoveChild_t>(c, &RemoveChild);
  SetMethod<sel::WinSetParent_t>(c, &SetParent);
  SetNullMethod<sel::FreeMemory_t>(c);
  SetNullMethod<sel::WinParentTitle_t>(c);
  SetNullMethod<sel::WinInvalidate_t>(c);
  // BecomeKey and ResignKey send these two without asking whether the window responds, so the
  // class needs a method for each even when there is nothing to do.
  SetNullMethod<sel::EdgeBecomeKey_t>(c);
  SetNullMethod<sel::EdgeResignKey_t>(c);
  // Views that do nothing on key changes answer nothing (not implemented).
  SetEmptyMethod<sel::MViewBecomeKey_t>(kClass_MView);
  SetEmptyMethod<sel::MViewResignKey_t>(kClass_MView);
  // A default already installed on the view class is kept; otherwise views agree to give up the
  // key.
  if (!ClassRespondsTo(kClass_MView, sel::MViewCanResignKey))
    SetMethod<sel::MViewCanResignKey_t>(kClass_MView, [](Obj) { return true; });
  // Called for the side effect: both names are interned at installation.
  WindowListFactName();
  MainWindowFactName();
}

}  // namespace

void InstallDocumentWindowClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
}

void RegisterDocumentWindowInitializer() {
  RegisterClassInitializer(172, "VNWindow", &InstallDocumentWindowClasses);
}

Obj NewDocumentWindow(ClassIndex cls) { return Send<sel::New_t>(cls); }

// Made on first use and shared by all callers. The pointer comes without a reference for the
// caller, and code that may close windows should walk it through Handles.
Obj DocWindowList() {
  static Obj list = nullptr;
  if (!list) {
    list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    list->count = kPermanentCount;  // kept for the program's run
  }
  return list;
}
Obj WindowListFactName() {
  static Obj name = nullptr;
  return KeptName(&name, "WindowList");
}
Obj MainWindowFactName() {
  static Obj name = nullptr;
  return KeptName(&name, "MainWindow");
}
Obj WinChildren(const ObjectRec* window) { return Children(window); }

// Depth first, parent before subviews. A view that does not respond is passed over, but its
// subviews are still asked. The method is called directly as taking one object and returning
// nothing, so the selector must have that shape.
void WinPerformOnViews(Obj view, Selector selector) {
  if (!view) return;
  if (ObjectRespondsTo(view, selector))
    if (Method m = ClassMethodAt(ObjectGetClass(view), selector)) reinterpret_cast<void (*)(Obj)>(m)(view);
  for (uint32_t h : Handles(Send<sel::MViewGetSubviews_t>(view)))
    if (Obj sub = ObjectFromHandle(h)) WinPerformOnViews(sub, selector);
}

void SetPaletteRestoreRoutine(PaletteRestoreFn fn) { gPaletteRestore = fn; }

// Does nothing unless the preference is on and a restore routine is set. The palettes are found
// through their facts, and one that is not posted is skipped.
void WinPlacePalettes(Obj window) {
  if (PrefGetValue(kRememberPositionsPref) == 0 || !gPaletteRestore) return;
  static Obj toolWin = nullptr, layerWin = nullptr;
  if (Obj tool = PeekFact(KeptName(&toolWin, "ToolWin"))) gPaletteRestore(tool, window, kToolPalettePlaceRecord);
  if (Obj layers = PeekFact(KeptName(&layerWin, "LayerWin")))
    gPaletteRestore(layers, window, kLayerPalettePlaceRecord);
}

// Saves when the window is the single one of its class, subclasses counted, so that several open
// windows do not overwrite each other's slot. Minimized windows are not saved.
void WinSavePlacement(Obj window, int slot) {
  if (slot < 1 || slot > 4) return;
  int count = 0;
  for (Obj w : AppWindows())
    if (ObjectIsKindOf(w, ObjectGetClass(window))) ++count;
  if (count != 1 || WinIsMinimized(window)) return;
  QWidget* outer = WindowOuter(window);
  if (!outer) return;
  // A maximized window saves its normal rectangle, with the flag kept apart, so restoring it down
  // later gives a sensible size.
  const QRect r = outer->isMaximized() ? outer->normalGeometry() : outer->geometry();
  WindowPositionEntry e;
  e.valid = 1;
  // Entries hold 16-bit values. Without the clamp a width of 40000 would wrap to a negative
  // number; here it becomes 32767.
  e.left = static_cast<int16_t>(std::clamp(r.x(), -32768, 32767));
  e.top = static_cast<int16_t>(std::clamp(r.y(), -32768, 32767));
  e.width = static_cast<int16_t>(std::clamp(r.width(), 0, 32767));
  e.height = static_cast<int16_t>(std::clamp(r.height(), 0, 32767));
  // Byte 6 is the maximized flag; byte 7 is kept as it was.
  const uint8_t* record = PrefGetPtr(kWindowPlacementRecord);
  // The spare byte goes back into the high half: a spare of 0x12 on a maximized window gives
  // 0x1201.
  const uint16_t spare = record ? record[slot * kWindowPlacementEntrySize + 7] : 0;
  e.maximized = static_cast<uint16_t>(spare << 8 | (outer->isMaximized() ? 1 : 0));
  WindowPositionSet(slot, e);
}

// Returns the entry if it has a positive size and overlaps the area, otherwise a blank one. With
// left -100, a width of 300 still shows 200 and passes, while a width of 80 ends at -20 and is
// refused. An area size of 0 or less skips the test on that axis.
WindowPositionEntry WinSavedPlacement(int slot, int areaWidth, int areaHeight) {
  WindowPositionEntry e = WindowPositionGet(slot);
  const int maximized = e.maximized & 0xFF;
  const bool sane = e.valid == 1 && (maximized == 0 || maximized == 1) && e.width > 0 && e.height > 0 &&
                    (areaWidth <= 0 || (e.left < areaWidth && e.left + e.width > 0)) &&
                    (areaHeight <= 0 || (e.top < areaHeight && e.top + e.height > 0));
  return sane ? e : WindowPositionEntry{};
}

// Slot must lie in 0 to 4, as it indexes the cascade states below. Call it before the first show,
// since the property set here steers FirstShowPlacer.
void WinPlaceNewWindow(Obj window, int slot) {
  QWidget* outer = WindowOuter(window);
  if (!outer) return;
  auto* sub = qobject_cast<QMdiSubWindow*>(outer);
  QMdiArea* area = sub ? sub->mdiArea() : nullptr;
  const int width = area ? area->viewport()->width() : 0, height = area ? area->viewport()->height() : 0;
  const WindowPositionEntry saved = WinSavedPlacement(slot, width, height);
  if (saved.valid == 0) return;  // the default placement stays
  int n = 0;
  for (Obj w : AppWindows())
    if (w != window && ObjectIsKindOf(w, ObjectGetClass(window))) ++n;
  // Kept between calls so that each slot carries on its own cascade.
  static CascadeState states[5];
  static int lastSpan = 0;
  const bool activeMaximized = area && area->activeSubWindow() && area->activeSubWindow()->isMaximized();
  const Placement p = WinPlaceNew(saved, n, width > 0 ? width : 32767, height > 0 ? height : 32767, 24,
                                  activeMaximized, states[slot], lastSpan);
  outer->resize(saved.width, saved.height);
  if (p.place) outer->move(p.x, p.y);
  outer->setProperty(kRememberedPlacement, true);
  // Maximized when it is first shown, once its views are made (shown now,
  // it would paint before they were laid out).
  if (p.maximize) SetClassMaximizeOnShow(window->classIndex, true);
}

void WinFitInMdiArea(QMdiSubWindow* sub, bool cascade) {
  QMdiArea* area = sub ? sub->mdiArea() : nullptr;
  if (!area) return;
  const QSize room = area->viewport()->size();
  if (room.width() <= 0 || room.height() <= 0) return;
  QSize size = sub->size().boundedTo(room);
  if (size != sub->size()) sub->resize(size);
  size = sub->size();  // the sub-window's own minimum may hold it larger
  QPoint at = sub->pos();
  if (cascade) {
    // The n-th shown window one title bar's height down and right of the
    // one before, made smaller to fit (never below its least size); from
    // half the area on, the steps start again at the corner.
    int n = 0;
    for (QMdiSubWindow* other : area->subWindowList())
      if (other != sub && other->isVisible() && !other->isMinimized()) ++n;
    // At least 1, because the next line divides by it.
    const int step = std::max(1, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
    // In a room of 1000 by 700 with a title bar of 25, 700 / 2 / 25 gives 14 steps, so a window
    // with 14 others showing starts at the corner again.
    const int steps = std::max(1, std::min(room.width(), room.height()) / 2 / step);
    const int k = n % steps;
    at = QPoint(k * step, k * step);
    const QSize least = sub->minimumSizeHint().expandedTo(sub->minimumSize());
    // Shrinks to the room left, then raises to the least size, then caps at the present size so
    // that nothing grows. An 800 by 600 window at (250, 250) in that room becomes 750 by 450.
    const QSize fit = size.boundedTo(room - QSize(at.x(), at.y())).expandedTo(least).boundedTo(size);
    if (fit != size) sub->resize(fit);
    size = sub->size();
  }
  // The inner max keeps the upper bound from going below 0 when the window is larger than the
  // room; such a window sits at the edge.
  at.setX(std::clamp(at.x(), 0, std::max(0, room.width() - size.width())));
  at.setY(std::clamp(at.y(), 0, std::max(0, room.height() - size.height())));
  if (at != sub->pos()) sub->move(at);
}

}  // namespace kip
