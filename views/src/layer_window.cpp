// LayerWindow: the floating layers palette of the outline views.
#include "kip/views/layer_window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kip/app/controls.h"
#include "kip/app/preferences.h"
#include "kip/app/resources.h"
#include "kip/app/shell.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/views/document_window.h"
#include "kip/views/layers.h"

namespace kip {
namespace {

constexpr size_t kLayerViewOff = 34;
constexpr int kPaletteWidth = 120;
constexpr Fixed kRow = 17 << 16;

Obj Name(const char* text) {
  static std::mutex m;
  static std::vector<std::pair<std::string, Obj>> kept;
  std::lock_guard lock(m);
  for (auto& [t, o] : kept)
    if (t == text) return o;
  kept.emplace_back(text, InternMName(text));
  return kept.back().second;
}
Fixed Sat(int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
bool FactIs(const char* fact, const char* value) { return PeekFact(Name(fact)) == Name(value); }

// The layer list control reaches the views' Layer objects through this.
void InstallAccess() {
  LayerAccess a;
  a.name = [](Obj layer) {
    Obj name = nullptr;
    if (layer && ObjectIsKindOf(layer, kClass_Layer)) Send<sel::GetSetLayerInfo_t>(layer, &name, nullptr, nullptr, true);
    return name ? std::string(MStrView(name)) : std::string();
  };
  a.getFlags = [](Obj layer) {
    uint32_t flags = 0;
    if (layer && ObjectIsKindOf(layer, kClass_Layer)) Send<sel::GetSetLayerInfo_t>(layer, nullptr, nullptr, &flags, true);
    return flags;
  };
  a.setFlags = [](Obj layer, uint32_t bits, int16_t mode) {
    if (layer && ObjectIsKindOf(layer, kClass_Layer)) Send<sel::SetLayerFlags_t>(layer, bits, mode);
  };
  SetLayerAccess(a);
}

void ShowPalette(Obj w, bool on) {
  QWidget* outer = WindowOuter(w);
  if (!outer) return;
  if (on) {
    Send<sel::MWinOrderFront_t>(w);
  } else if (outer->isVisible()) {
    Send<sel::MWinOrderOut_t>(w);
  }
}

void Receiver(Obj w, Obj fact, Obj value) {
  if (fact == Name("LayerWinVisible")) {
    ShowPalette(w, value != Name("No") && FactIs("KeyViewType", "OutlineView"));
  } else if (fact == Name("KeyViewType")) {
    ShowPalette(w, value == Name("OutlineView") && FactIs("LayerWinVisible", "Yes"));
  }
}

void CloseBox(Obj w) {
  if (PaletteClosedByUser(WindowOuter(w))) PostFact(Name("LayerWinVisible"), Name("No"));
}

// The user's moves of the palette reach MWinMoveTo (the host reports no
// moves of tool windows itself); moves made to restore the saved position
// are not stored again.
bool gRestoring = false;
// The records' default offsets, used while positions are not remembered.
struct DefaultOffset {
  Fixed x = 0, y = 0;
  bool set = false;
};
DefaultOffset gDefaultOffsets[2];  // the layers palette, the tool palette
class MoveWatcher : public QObject {
 public:
  MoveWatcher(uint32_t window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // What the palette uncovers is drawn again.
    if (e->type() == QEvent::Move || e->type() == QEvent::Hide || e->type() == QEvent::Resize) RedrawHostedWindows();
    if (e->type() == QEvent::Move && !gRestoring)
      if (auto* outer = qobject_cast<QWidget*>(watched); outer && outer->isVisible())
        if (Obj w = ObjectFromHandle(window_)) {
          FixRect f;
          Send<sel::MWinGetFrame_t>(w, &f);
          CatchFailure([&] { Send<sel::MWinMoveTo_t>(w, f.left, f.top); });
        }
    return false;
  }

 private:
  uint32_t window_;
};

void MovedTo(Obj w, Fixed x, Fixed y) {
  SendAs<sel::MWinMoveTo_t>(kClass_ApexWindow, w, x, y);
  FixRect f;
  Send<sel::MWinGetFrame_t>(w, &f);
  WinSavePosition(kLayerPalettePlaceRecord, f.left, f.top);
}

void OrderFront(Obj w) {
  WinRestoreSavedPosition(w, nullptr, kLayerPalettePlaceRecord);
  SendAs<sel::MWinOrderFront_t>(kClass_ApexWindow, w);
}

// Help for the view under the mouse, when this platform does idle work.
int32_t Idle(Obj w) {
  if (!WinIdleEnabled()) return 0;
  FixPoint at{0, 0};
  WinGetMouseLocal(w, &at);
  std::u16string text;
  if (WindowHelpText(w, at.x, at.y, &text))
    HelpTextShow(LayerWinView(w), QString::fromStdU16String(text).toStdString(), std::string());
  return 0;
}

// The palette is as large as its list, which sizes it to show every
// layer whole (the layer view does, when the key view's layers arrive).
void ResizeLimits(Obj, FixPoint* mn, FixPoint* mx) {
  if (mn) *mn = FixPoint{kFixedOne, kFixedOne};
  if (mx) *mx = FixPoint{FixedFromInt(4000), FixedFromInt(4000)};
}

void FreeWin(Obj w) {
  Obj v = LayerWinView(w);
  SetObjField(w->data, kLayerViewOff, nullptr);
  ObjectRelease(v);
  BBRequestRemove(AppBaseBlackBoard(), nullptr, w);
  SendAs<sel::Free_t>(kClass_ApexWindow, w);
}

// Clicks in the list: a name makes its layer active ("SelectedLayer"), a
// check box shows or hides it ("LayerInfoChanged").  The list never takes
// the focus, so the keyboard stays with the main frame.
void WireClicks(Obj w, Obj view) {
  QTreeWidget* t = Send<sel::MLCGetList_t>(view);
  if (!t) return;
  t->setFocusPolicy(Qt::NoFocus);
  const uint32_t handle = ObjectHandle(view);
  QObject::connect(t, &QTreeWidget::itemChanged, t, [handle, t](QTreeWidgetItem* item, int) {
    Obj v = ObjectFromHandle(handle);
    if (!v) return;
    const int row = t->indexOfTopLevelItem(item);
    Obj layers = LayerViewLayers(v);
    const LayerAccess a = CurrentLayerAccess();
    Obj layer = layers && row >= 0 && row < MListSize(layers) ? MListAt(layers, row) : nullptr;
    if (!layer || !a.getFlags) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (((a.getFlags(layer) & kLayerFlagVisible) != 0) == checked) return;  // the control followed a fact
    LVSetLayerFlags(v, row, kLayerFlagVisible, checked ? 1 : 3);
    CatchFailure([&] { PostFactInteger(Name("LayerInfoChanged"), row); });
  });
  QObject::connect(t, &QTreeWidget::itemClicked, t, [handle, t](QTreeWidgetItem* item, int) {
    Obj v = ObjectFromHandle(handle);
    if (!v) return;
    const int row = t->indexOfTopLevelItem(item);
    Obj layers = LayerViewLayers(v);
    if (!layers || row < 0 || row >= MListSize(layers)) return;
    const LayerAccess a = CurrentLayerAccess();
    Obj layer = MListAt(layers, row);
    if (!layer || !a.getFlags || (a.getFlags(layer) & kLayerFlagActive)) return;
    CatchFailure([&] { PostFactInteger(Name("SelectedLayer"), row); });
  });
  (void)w;
}

Obj NewWin(ClassIndex cls, QWidget* parent) {
  Obj w = SendAs<sel::NewMWindow_t>(kClass_ApexWindow, cls, parent);
  Obj list = nullptr, view = nullptr;
  bool added = false;
  const CaughtFailure f = CatchFailure([&] {
    QWidget* outer = WindowOuter(w);
    QWidget* frame = nullptr;
    if (CurrentWindowAppHooks().mdiArea)
      if (QWidget* area = CurrentWindowAppHooks().mdiArea()) frame = area->window();
    if (outer) {
      outer->setParent(frame, Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
      outer->setAttribute(Qt::WA_ShowWithoutActivating);
      outer->setFocusPolicy(Qt::NoFocus);
      outer->installEventFilter(new MoveWatcher(ObjectHandle(w), outer));
    }
    // Four rows until the layer view sizes the palette to its list.
    Send<sel::MWinSetSize_t>(w, FixedFromInt(kPaletteWidth), 4 * kRow);
    Obj content = Send<sel::MWinGetContentView_t>(w);
    Send<sel::MViewSetAutosizeSubviews_t>(content, true);
    list = Send<sel::NewMList_t>(static_cast<ClassIndex>(kClass_MList));
    ObjectRetain(list);
    LayerListAdd(list, "Outline", nullptr, kLayerFlagVisible | kLayerFlagActive);
    LayerListAdd(list, "Template", nullptr, kLayerFlagVisible);
    LayerListAdd(list, "Guides", nullptr, kLayerFlagVisible);
    LayerListAdd(list, "Hints", nullptr, 0);
    view = NewLayerView(static_cast<ClassIndex>(kClass_LayerView), MViewFrame(content), list);
    MViewAddSubview(content, view);
    added = true;
    ObjectRetain(view);
    LVInit(view);
    WireClicks(w, view);
    for (const char* n : {"LayerWinVisible", "KeyViewType"}) BBRequestAdd(AppBaseBlackBoard(), Name(n), w, sel::LayerReceiver);
    std::string title = LocStringUtf8("Localizable", "Layers");
    if (title.empty()) title = "Layers";
    Send<sel::MWinSetTitle_t>(w, &title);
    Send<sel::MWinSetFirstResponder_t>(w, view);
    Send<sel::MWinSetHideOnDeactivate_t>(w, true);
    Send<sel::MWinSetFloating_t>(w, true);
    SetObjField(w->data, kLayerViewOff, view);
    view = nullptr;  // the window holds it now
  });
  ObjectRelease(list);
  if (f.failed) {
    if (view && !added) ObjectFree(view);
    ObjectRelease(added ? view : nullptr);
    CatchFailure([&] { BBRequestRemove(AppBaseBlackBoard(), nullptr, w); });
    CatchFailure([&] { ObjectFree(w); });
    RaiseFailure(f.code, f.value);
  }
  return w;
}

void Install() {
  InstallWindowClasses();
  InstallLayerClass();
  InstallAccess();
  const ClassIndex c = kClass_LayerWindow;
  SetMethod<sel::NewMWindow_t>(c, &NewWin);
  SetMethod<sel::LayerReceiver_t>(c, &Receiver);
  SetMethod<sel::MWinClose_t>(c, &CloseBox);
  SetMethod<sel::MWinGetResizeLimits_t>(c, &ResizeLimits);
  SetMethod<sel::Free_t>(c, &FreeWin);
  SetMethod<sel::MWinMoveTo_t>(c, &MovedTo);
  SetMethod<sel::MWinOrderFront_t>(c, &OrderFront);
  SetMethod<sel::MRespIdle_t>(c, &Idle);
  // Palettes keep their offset from the main frame whichever document
  // window is main or moves (an offset from the document window made them
  // jump over its canvas, or to the screen's edge).
  SetPaletteRestoreRoutine([](Obj palette, Obj, int record) { WinRestoreSavedPosition(palette, nullptr, record); });
}

// The main frame (the MDI area's window); null before the shell has one.
QWidget* MainFrameWidget() {
  const WindowAppHooks hooks = CurrentWindowAppHooks();
  QWidget* area = hooks.mdiArea ? hooks.mdiArea() : nullptr;
  return area ? area->window() : nullptr;
}

// The main frame's rectangle (y-up screen pixels); false without one.
bool MainFrameRect(FixRect* out) {
  QWidget* frame = MainFrameWidget();
  if (!frame) return false;
  const QRect g = frame->frameGeometry();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int sh = screen ? screen->geometry().height() : 0;
  *out = FixRect{FixedFromInt(g.left()), FixedFromInt(sh - g.bottom() - 1), FixedFromInt(g.right() + 1),
                 FixedFromInt(sh - g.top())};
  return true;
}

constexpr const char* kScreenWatcherName = "kipPaletteScreenWatcher";
// The palettes take the places remembered for the screen the frame goes
// to, once it has moved there (its screen changes before its geometry).
class ScreenWatcher : public QObject {
 public:
  explicit ScreenWatcher(QWidget* frame) : QObject(frame), frame_(frame), screen_(frame->screen()) {
    setObjectName(kScreenWatcherName);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == frame_ && (e->type() == QEvent::Move || e->type() == QEvent::Show) && frame_->screen() != screen_) {
      screen_ = frame_->screen();
      CatchFailure([] { WinPlacePalettes(nullptr); });
    }
    return false;
  }

 private:
  QWidget* frame_;
  QPointer<QScreen> screen_;
};

// The screen the main frame is on; null without a frame (the offsets are
// then the screen's own, kept in the record alone).
const QScreen* FrameScreen() {
  QWidget* frame = MainFrameWidget();
  return frame ? frame->screen() : nullptr;
}

bool KnownOnFrameScreen(int record) {
  const QScreen* s = FrameScreen();
  return s && PrefGetScreenPair(record, s->name().toStdString(), s->geometry().width(), s->geometry().height(),
                                nullptr, nullptr);
}

// The offset remembered for a palette on the frame's screen, else the
// record's own (the place on any screen, as older versions kept it alone).
bool SavedOffset(int record, Fixed* x, Fixed* y) {
  if (const QScreen* s = FrameScreen()) {
    const QSize size = s->geometry().size();
    if (PrefGetScreenPair(record, s->name().toStdString(), size.width(), size.height(), x, y)) return true;
  }
  const uint8_t* saved = PrefGetPtr(record);
  if (!saved) return false;
  *x = PrefsField<Fixed>(saved, 0);
  *y = PrefsField<Fixed>(saved, 4);
  return true;
}

}  // namespace

void PaletteOwnByFrame(QWidget* palette) {
  if (!palette || !palette->isWindow()) return;
  QWidget* frame = MainFrameWidget();
  if (!frame || frame == palette) return;
  if (!frame->findChild<QObject*>(kScreenWatcherName, Qt::FindDirectChildrenOnly))
    frame->installEventFilter(new ScreenWatcher(frame));
  if (palette->parentWidget() == frame) return;
  const bool shown = palette->isVisible();
  const QPoint at = palette->pos();
  palette->setParent(frame, palette->windowFlags());
  palette->move(at);
  if (shown) palette->show();
}

bool PaletteClosedByUser(QWidget* palette) {
  if (const Application* app = Application::Instance(); app && app->Quitting()) return false;
  QWidget* frame = MainFrameWidget();
  return palette && palette->isVisible() && (!frame || frame->isVisible());
}

void WinSavePosition(int record, Fixed x, Fixed y) {
  if (record != kLayerPalettePlaceRecord && record != kToolPalettePlaceRecord) return;
  FixRect f{};
  if (!MainFrameRect(&f)) f = FixRect{};
  const Fixed dx = Sat(int64_t{x} - f.left), dy = Sat(int64_t{y} - f.top);
  PrefSetPair(record, dx, dy);
  if (const QScreen* s = FrameScreen()) {
    const QSize size = s->geometry().size();
    PrefSetScreenPair(record, s->name().toStdString(), size.width(), size.height(), dx, dy);
  }
}

void SetPaletteDefaultOffset(int record, Fixed x, Fixed y) {
  if (record == kLayerPalettePlaceRecord) gDefaultOffsets[0] = {x, y, true};
  if (record == kToolPalettePlaceRecord) gDefaultOffsets[1] = {x, y, true};
}

void WinRestoreSavedPosition(Obj window, const FixRect* frame, int record) {
  if (!window) return;
  if (record != kLayerPalettePlaceRecord && record != kToolPalettePlaceRecord) return;
  Fixed sx = 0, sy = 0;
  const bool saved = SavedOffset(record, &sx, &sy);
  FixRect f{};
  if (frame) f = *frame;
  else if (!MainFrameRect(&f)) f = FixRect{};
  const bool known = KnownOnFrameScreen(record);
  const bool was = gRestoring;
  gRestoring = true;
  const CaughtFailure c = CatchFailure([&] {
    PaletteOwnByFrame(WindowOuter(window));
    const DefaultOffset& d = gDefaultOffsets[record == kLayerPalettePlaceRecord ? 0 : 1];
    if (saved && PrefGetValue(kRememberPositionsPref) != 0)
      Send<sel::MWinMoveTopLeftTo_t>(window, Sat(int64_t{f.left} + sx), Sat(int64_t{f.top} + sy));
    else if (d.set)
      Send<sel::MWinMoveTopLeftTo_t>(window, Sat(int64_t{f.left} + d.x), Sat(int64_t{f.top} + d.y));
    if (QWidget* outer = WindowOuter(window); outer && outer->isWindow()) PaletteKeepClear(outer);
    // A screen met for the first time keeps the place the palette got
    // there, whatever places later screens get.
    if (!known && !frame && PrefGetValue(kRememberPositionsPref) != 0 && MainFrameWidget()) {
      FixRect w;
      Send<sel::MWinGetFrame_t>(window, &w);
      WinSavePosition(record, w.left, w.top);
    }
  });
  gRestoring = was;
  if (c.failed) RaiseFailure(c.code, c.value);
}

void PaletteKeepClear(QWidget* palette) {
  if (!palette) return;
  const WindowAppHooks hooks = CurrentWindowAppHooks();
  QWidget* area = hooks.mdiArea ? hooks.mdiArea() : nullptr;
  QWidget* frame = area ? area->window() : nullptr;
  const QScreen* screen = frame ? frame->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  // The outer rectangle (with the window manager's frame once it has one)
  // and the offset of the widget's own position inside it.
  auto outerOf = [](QWidget* w) {
    const QRect g = w->frameGeometry();
    return g.isValid() ? g : QRect(w->pos(), w->size());
  };
  auto inside = [&](QRect r) {
    r.moveLeft(std::clamp(r.left(), room.left(), std::max(room.left(), room.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() + 1 - r.height())));
    return r;
  };
  const QRect start = outerOf(palette);
  QRect r = inside(start);
  // The other palettes shown: a palette that would cover one goes below
  // it, or beside it when there is no room below.
  std::vector<QRect> others;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != palette && w->isVisible() && w->windowType() == Qt::Tool) others.push_back(outerOf(w));
  for (size_t tries = 0; tries < 2 * others.size() + 1; ++tries) {
    auto hit = std::find_if(others.begin(), others.end(), [&](const QRect& o) { return o.intersects(r); });
    if (hit == others.end()) break;
    QRect below = r;
    below.moveTop(hit->bottom() + 1);
    if (below.bottom() <= room.bottom()) {
      r = below;
    } else {
      r.moveLeft(hit->right() + 1);
      r = inside(r);
    }
  }
  if (r.topLeft() != start.topLeft()) palette->move(palette->pos() + (r.topLeft() - start.topLeft()));
}

void LayerPaletteDefaultPosition(uint8_t* record, int toolWidth, int toolHeight, Fixed toolY) {
  if (!record) return;
  PrefsPutField<Fixed>(record, 0, FixedFromInt(std::max(90, toolWidth)));
  PrefsPutField<Fixed>(record, 4, Sat(int64_t{toolY} - int64_t{FixedFromInt(toolHeight)}));
}

Obj LayerWinView(Obj w) { return w ? GetObjField(w->data, kLayerViewOff) : nullptr; }

void InstallLayerWindowClass() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

Obj NewLayerWindows() {
  InstallLayerWindowClass();
  Obj w = Send<sel::NewMWindow_t>(static_cast<ClassIndex>(kClass_LayerWindow), nullptr);
  PostFact(Name("LayerWinVisible"), Name("Yes"));
  PostFact(Name("LayerWin"), w);
  return w;
}

}  // namespace kip
