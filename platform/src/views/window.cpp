// MWindow and ApexWindow, their host widget and the tracking of a press.
#include "kip/platform/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "kip/platform/application.h"
#include "kip/platform/canvas.h"
#include "kip/platform/cursor.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"

namespace kip {
namespace {

// Offsets into a window object's data. They step by four except kHost, which stores a uintptr_t: a
// 64-bit host pointer fills 22 up to kScroll at 30, so nothing may be put between them.
constexpr size_t kContent = 6, kFirst = 10, kCanvasOff = 14, kWinFlags = 18, kHost = 22, kScroll = 30;

// Callbacks supplied by the application. An unset hook is legal: the code tests each one before
// calling it.
WindowAppHooks gApp;
uint32_t gActivationLock = 0;  // handle of the window holding the lock
bool gResizing = false;
// Classes whose next shown window opens maximized. OrderFront erases the entry as it uses it, so
// one insertion serves one window.
std::set<ClassIndex> gMaximizeOnShow;

// Drops the fraction by an arithmetic shift, which rounds toward minus infinity: 1.75 gives 1, but
// -0.25 gives -1.
int FixedToInt(Fixed f) { return f >> 16; }
// Whole pixels round halves away from zero.
int FixedRoundInt(Fixed f) { return f >= 0 ? (f + 0x8000) >> 16 : -((-static_cast<int64_t>(f) + 0x8000) >> 16); }

// Content, First, WinCanvas and WinFlags are installed directly as the MWindow getters, so a
// change here also changes what those messages answer.
Obj Content(Obj w) { return GetObjField(w->data, kContent); }
Obj First(Obj w) { return GetObjField(w->data, kFirst); }
Obj WinCanvas(Obj w) { return GetObjField(w->data, kCanvasOff); }
uint32_t WinFlags(Obj w) { return GetField<uint32_t>(w->data, kWinFlags); }
void SetWinFlag(Obj w, uint32_t bit, bool on) {
  SetField<uint32_t>(w->data, kWinFlags, on ? (WinFlags(w) | bit) : (WinFlags(w) & ~bit));
}

uint16_t ModifierBits(Qt::KeyboardModifiers m) {
  uint16_t bits = 0;
  if (m & Qt::ShiftModifier) bits |= kModShift;
  if (m & Qt::AltModifier) bits |= kModAlt;
  if (m & Qt::ControlModifier) bits |= kModControl;
  return bits;
}

class Host;
// Declared ahead because the press tracking above Host needs Repaint, which reaches the widget
// through this.
Host* HostOf(Obj w);

// ---- the press being tracked (one at a time) ----
struct Press {
  uint32_t window = 0;  // handles: a freed object reads back as null
  uint32_t hit = 0;
  MouseEvent event;
  std::unique_ptr<QTimer> timer;
};
// The handles and event are filled in before the view hears of the mouse down, while gPressActive
// is set only after that message returns. The timer is made at the first tracked press and reused
// by later ones.
Press gPress;
bool gPressActive = false;
int gPaintDepth = 0;  // hosted windows inside paintEvent (UI thread only)

void Repaint(Obj window);

// Ends the tracked press, with a release message to the pressed view when sendUp is set. The flag
// and handles are cleared before anything is sent, so a handler that ends the press again returns
// at the first line and the view gets no second release. The hook runs last, when the press state
// is already clear.
void EndPress(bool sendUp) {
  if (!gPressActive) return;
  gPressActive = false;
  if (gPress.timer) gPress.timer->stop();
  Obj hit = ObjectFromHandle(gPress.hit);
  Obj window = ObjectFromHandle(gPress.window);
  gPress.hit = gPress.window = 0;
  if (sendUp && hit) Send<sel::MRespMouseUp_t>(hit, gPress.event.x, gPress.event.y);
  if (window) Repaint(window);
  if (gApp.pressEnded) gApp.pressEnded();
}

// Timer callback that lets the pressed view act while the mouse rests. The timer is single-shot,
// so the repetition comes from restarting it here, and only if the view's handler has not ended
// the press.
void PressIdle() {
  if (!gPressActive) return;
  Obj hit = ObjectFromHandle(gPress.hit);
  Obj window = ObjectFromHandle(gPress.window);
  // Either object may have been freed since the last message. Without both of them there is nobody
  // to track for, so the press ends silently.
  if (!hit || !window) return EndPress(false);
  Send<sel::MRespMouseIdle_t>(hit, gPress.event.x, gPress.event.y);
  Repaint(window);
  if (gPressActive) gPress.timer->start(kPressIdleMs);
}

// Callers check gPressActive first. The message goes to the view that took the press, not to the
// one now under the pointer, so a drag keeps its target outside that view's bounds.
void PressMoved(Fixed x, Fixed y, uint16_t modifiers) {
  Obj hit = ObjectFromHandle(gPress.hit);
  Obj window = ObjectFromHandle(gPress.window);
  if (!hit || !window) return EndPress(false);
  // The stored event is updated before the message: idle messages and a release sent through
  // EndPress take their position from it.
  gPress.event.x = x;
  gPress.event.y = y;
  gPress.event.modifiers = modifiers;
  Send<sel::MRespMouseMoved_t>(hit, kMouseMoved, x, y);
  Repaint(window);
  // Restarting the timer puts the idle message off until the mouse has rested for a full
  // kPressIdleMs.
  if (gPressActive) gPress.timer->start(kPressIdleMs);
}

// ---- the host widget ----
class Host final : public QWidget, public DocWindowTarget {
 public:
  explicit Host(Obj window) : handle_(ObjectHandle(window)) {
    // With this attribute Qt does not clear the background, so paintEvent has to cover every pixel
    // it is asked for. Mouse tracking is needed for moves with no button held, on which hovering
    // depends.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }
  Obj Window() const { return ObjectFromHandle(handle_); }
  // After this Window() yields null, so With and Dispatch do nothing for events that still arrive
  // before Qt deletes the widget.
  void Detach() { handle_ = 0; }
  // Pointer position in window coordinates, whose origin is the bottom left corner. Note keeps it
  // and lastDown current, and events without a position of their own borrow it.
  FixPoint last{};
  bool lastDown = false;

  // DocWindowTarget over the window object.
  void SetSize(Fixed w, Fixed h) override { With([&](Obj o) { Send<sel::MWinSetSize_t>(o, w, h); }); }
  void Display() override { With([](Obj o) { Send<sel::MWinDisplay_t>(o, nullptr, 0); }); }
  // Activation makes the window key, and main when it can be, unless
  // another window holds the activation lock.
  void Activate() override {
    With([](Obj o) {
      // A lock held by a window that has since been freed does not count: its handle no longer
      // resolves, so activation goes ahead.
      const uint32_t lock = gActivationLock;
      if (lock && lock != ObjectHandle(o) && ObjectFromHandle(lock)) return;
      Obj app = ApplicationObject();
      Send<sel::_MAppSetKeyWindow_t>(app, o);
      if (Send<sel::MWinCanBecomeMain_t>(o)) Send<sel::_MAppSetMainWindow_t>(app, o);
    });
  }
  void KeyDown(int32_t key) override { With([&](Obj o) { Send<sel::_MWinKeyDown_t>(o, key); }); }
  void Scroll(bool vertical, int16_t code, int32_t position) override;
  void MouseDown(MouseEvent* e) override { With([&](Obj o) { Send<sel::_MWinMouseDown_t>(o, e); }); }
  void MouseMoved(int16_t kind, Fixed x, Fixed y) override {
    With([&](Obj o) { Send<sel::_MWinMouseMoved_t>(o, kind, x, y); });
  }
  void ShowCursorAt(Fixed x, Fixed y) override {
    With([&](Obj o) {
      Obj content = Content(o);
      Obj hit = content ? Send<sel::MViewHitTest_t>(content, x, y) : nullptr;
      if (!hit) return;
      Obj cursor = Send<sel::_MViewGetCursor_t>(hit);
      if (!cursor) cursor = Send<sel::MAppDefaultCursor_t>(ApplicationObject());
      // When the hook is set it takes over entirely and the widget's own cursor is left alone.
      if (gApp.showCursor) return gApp.showCursor(this, cursor);
      setCursor(CursorShape(cursor));  // the arrow when there is none
    });
  }
  void MoveTo(Fixed x, Fixed y) override { With([&](Obj o) { Send<sel::MWinMoveTo_t>(o, x, y); }); }
  void Close() override { With([](Obj o) { Send<sel::MWinClose_t>(o); }); }
  void Invalidate() override { update(); }
  // Keeps only the latest failure; TakeFailure hands it out and leaves an empty one in its place.
  void ReportFailure(int16_t code, int32_t value) override { failure_ = {code, value, true}; }
  CaughtFailure TakeFailure() { return std::exchange(failure_, CaughtFailure{}); }
  void ToolTip(Fixed x, Fixed y) override {
    With([&](Obj o) {
      std::u16string text;
      if (!WindowHelpText(o, x, y, &text)) return;
      // Turns the bottom-up y back into Qt's top-down one before mapping to the screen.
      const QPoint at = mapToGlobal(QPoint(FixedToInt(x), height() - FixedToInt(y)));
      QToolTip::showText(at, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), this);
    });
  }
  void GetResizeLimits(FixPoint* mn, FixPoint* mx) override {
    With([&](Obj o) { Send<sel::MWinGetResizeLimits_t>(o, mn, mx); });
  }
  void SetTrackSizes(int minW, int minH, int maxW, int maxH) override {
    // A document window fits its MDI area however large its least size:
    // maximized there it is as large as the area (a larger host would run
    // past the area's edges, its scroll bars and drawing cut off).
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->mdiArea()) {
      // Only the minimum is lowered: a least width of 800 in an area 640 wide becomes 640. An area
      // that has no size yet leaves the minimum as given, since fitting to it would give zero.
      const QSize room = sub->mdiArea()->viewport()->size();
      if (room.width() > 0) minW = std::min(minW, room.width());
      if (room.height() > 0) minH = std::min(minH, room.height());
    }
    // Qt accepts neither negative sizes nor sizes above QWIDGETSIZE_MAX, so both ends are clamped.
    setMinimumSize(std::max(0, minW), std::max(0, minH));
    setMaximumSize(std::min(maxW, QWIDGETSIZE_MAX), std::min(maxH, QWIDGETSIZE_MAX));
  }
  // Follows the MDI sub-window the host is put in: its state changes are
  // the window's minimize, restore, maximize and activation.
  void WatchSubWindow() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // Every change of parent leads here, so the same sub-window must not be connected twice, or
    // each state change would be reported twice.
    if (!sub || sub == watched_) return;
    watched_ = sub;
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) { SubWindowState(before, now); });
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    Obj w = Window();
    if (!w) return;
    const QRect r = e->rect();
    const Fixed h = FixedFromInt(height());
    // Qt counts y downward and QRect::bottom() is the last row inside the rectangle, hence the
    // added one. In a host 200 high, rows 10 to 29 become bottom 170 and top 190.
    const FixRect update{FixedFromInt(r.left()), h - FixedFromInt(r.bottom() + 1), FixedFromInt(r.right() + 1),
                         h - FixedFromInt(r.top())};
    {
      // Counts through a destructor so that an exception leaving the block still lowers the depth.
      // While it is above zero, Repaint queues an update, because Qt does not allow repaint() from
      // inside a paint event.
      struct Depth {
        Depth() { ++gPaintDepth; }
        ~Depth() { --gPaintDepth; }
      } depth;
      // Failures are caught here because Qt does not support exceptions passing through its event
      // handlers.
      CatchFailure([&] { Send<sel::MWinDisplay_t>(w, &update, 1); });
    }
    // The window is looked up again: Display closes it on some failures, and w would then point to
    // a freed object.
    if (Obj still = Window())
      if (const QImage* image = CanvasImage(WinCanvas(still))) {
        QPainter p(this);
        p.drawImage(r, *image, r);
        // Whatever the canvas does not cover is painted too: an opaque
        // widget's unpainted pixels would show what was there before.
        const QRegion rest = QRegion(r) - QRegion(QRect(QPoint(0, 0), image->size()));
        for (const QRect& part : rest) p.fillRect(part, Qt::white);
      }
  }
  void resizeEvent(QResizeEvent*) override {
    DocEvent e;
    e.kind = DocEventKind::Size;
    e.width = FixedFromInt(width());
    e.height = FixedFromInt(height());
    Dispatch(e);
    // A new size (a resize, maximize, restore or tile) redraws every view
    // whole, buffered pictures too, now and once the layout has settled.
    RedrawAll();
    // Giving this as the context makes Qt drop the pending call if the host is destroyed first.
    QTimer::singleShot(0, this, [this] { RedrawAll(); });
  }
  void closeEvent(QCloseEvent* ce) override {
    ce->ignore();  // the window object closes itself (and this widget)
    DocEvent e;
    e.kind = DocEventKind::Close;
    Dispatch(e);
  }
  void mousePressEvent(QMouseEvent* me) override {
    // The position is noted before the button is tested, so last stays current for the other
    // buttons too.
    Note(me);
    if (me->button() != Qt::LeftButton) return;
    Dispatch(MouseEventOf(me, DocEventKind::MouseDown));
  }
  // Qt sends this in place of the second press of a double click, so the event has to go out from
  // here.
  void mouseDoubleClickEvent(QMouseEvent* me) override {
    Note(me);
    if (me->button() != Qt::LeftButton) return;
    EndPress(false);  // the press of the first click ended with its release
    Dispatch(MouseEventOf(me, DocEventKind::DoubleClick));
  }
  void mouseMoveEvent(QMouseEvent* me) override {
    Note(me);
    // During a press, moves bypass DocWindowProc and go straight to the pressed view; hovering is
    // not updated through this path.
    if (gPressActive) return PressMoved(last.x, last.y, ModifierBits(me->modifiers()));
    Dispatch(MouseEventOf(me, DocEventKind::MouseMove));
  }
  void mouseReleaseEvent(QMouseEvent* me) override {
    Note(me);
    if (me->button() != Qt::LeftButton || !gPressActive) return;
    // The release is reported at the point where the button came up, which may differ from the
    // last move.
    gPress.event.x = last.x;
    gPress.event.y = last.y;
    EndPress(true);
  }
  void keyPressEvent(QKeyEvent* ke) override {
    // During a press the key itself is swallowed. The view hears a move at the unchanged position
    // instead, which lets it notice Shift, Alt or Control changing in the middle of a drag.
    if (gPressActive) return PressMoved(gPress.event.x, gPress.event.y, ModifierBits(ke->modifiers()));
    DocEvent e;
    e.modifiers = ModifierBits(ke->modifiers());
    // A key that is no character goes as its key alone: Backspace and
    // Delete also carry control characters as text ("\b", "\x7f"), which
    // would reach the responder a second time.
    if (const int32_t key = KeyOf(ke->key())) {
      e.kind = DocEventKind::Key;
      e.key = key;
      Dispatch(e);
    } else if (!ke->text().isEmpty()) {
      e.kind = DocEventKind::Char;
      for (char32_t c : ke->text().toUcs4()) e.text.push_back(c);
      Dispatch(e);
    }
  }
  void keyReleaseEvent(QKeyEvent* ke) override {
    if (gPressActive) PressMoved(gPress.event.x, gPress.event.y, ModifierBits(ke->modifiers()));
  }
  void wheelEvent(QWheelEvent* we) override {
    DocEvent e;
    e.modifiers = ModifierBits(we->modifiers());
    const QPoint d = we->angleDelta();
    // One event carries one axis and the vertical one wins: a delta of (30, -120) is sent as Wheel
    // with -120, and the 30 is dropped.
    e.kind = d.y() != 0 ? DocEventKind::Wheel : DocEventKind::HorizontalWheel;
    e.delta = d.y() != 0 ? d.y() : d.x();
    Dispatch(e);
  }
  bool event(QEvent* ev) override {
    if (ev->type() == QEvent::ToolTip) {
      const QPoint p = static_cast<QHelpEvent*>(ev)->pos();
      DocEvent e = Kind(DocEventKind::ToolTip);
      // The tip's own position replaces the noted one that Kind filled in, with y flipped to run
      // upward.
      e.x = FixedFromInt(p.x());
      e.y = FixedFromInt(height() - p.y());
      Dispatch(e);
      return true;
    }
    if (ev->type() == QEvent::ParentChange) WatchSubWindow();
    // Inside a sub-window, activation is taken from its state changes in SubWindowState. Handling
    // it here as well would report it twice, so this serves hosts without one.
    if (ev->type() == QEvent::WindowActivate && !watched_) Dispatch(Kind(DocEventKind::Activate));
    return QWidget::event(ev);
  }
  void showEvent(QShowEvent* se) override {
    Dispatch(Kind(DocEventKind::ResizeLimits));
    QWidget::showEvent(se);
  }
  void enterEvent(QEnterEvent*) override { Dispatch(Kind(DocEventKind::Hover)); }
  void leaveEvent(QEvent*) override { Dispatch(Kind(DocEventKind::Leave)); }
 public:
  // Invalidates the whole view tree and then schedules the widget's repaint. Failures are caught
  // because it is called from Qt's event handling and timers.
  void RedrawAll() {
    With([](Obj o) {
      if (Obj content = Content(o)) CatchFailure([&] { InvalidateTree(content); });
    });
    update();
  }
  // Works from the parent down over a snapshot of the subviews. One that is freed on the way no
  // longer resolves and is skipped.
  static void InvalidateTree(Obj view) {
    Send<sel::MViewInvalidate_t>(view, nullptr);
    if (Obj list = Send<sel::MViewGetSubviews_t>(view)) {
      std::vector<uint32_t> subs;  // handles: invalidating may change the tree
      for (int32_t i = 0, n = MListSize(list); i < n; ++i) subs.push_back(ObjectHandle(MListAt(list, i)));
      for (uint32_t h : subs)
        if (Obj sub = ObjectFromHandle(h)) InvalidateTree(sub);
    }
  }
 protected:
  void SubWindowState(Qt::WindowStates before, Qt::WindowStates now) {
    // Only the change to active counts. Going from active to active and maximized sends Maximize
    // but no second Activate.
    if ((now & Qt::WindowActive) && !(before & Qt::WindowActive)) Dispatch(Kind(DocEventKind::Activate));
    const Qt::WindowStates shape = Qt::WindowMinimized | Qt::WindowMaximized;
    if ((before & shape) == (now & shape)) return;
    // Minimized is tested first because both bits can be set at once: a maximized window that is
    // then minimized must report Minimize.
    Dispatch(Kind(now & Qt::WindowMinimized   ? DocEventKind::Minimize
                  : now & Qt::WindowMaximized ? DocEventKind::Maximize
                                              : DocEventKind::Restore));
  }
  void changeEvent(QEvent* ce) override {
    // The counterpart of SubWindowState for a host that stands on its own.
    if (ce->type() == QEvent::WindowStateChange && !watched_) {
      const Qt::WindowStates s = windowState();
      Dispatch(Kind(s & Qt::WindowMinimized   ? DocEventKind::Minimize
                    : s & Qt::WindowMaximized ? DocEventKind::Maximize
                                              : DocEventKind::Restore));
    }
    QWidget::changeEvent(ce);
  }

 private:
  template <typename F>
  void With(F&& f) {
    if (Obj w = Window()) f(w);
  }
  // The wheel state belongs to the host and goes along with each event, so it lasts from one event
  // to the next.
  void Dispatch(const DocEvent& e) {
    if (Window()) DocWindowProc(*this, e, &wheel_);
  }
  // Starts an event at the last noted pointer position. MouseEventOf relies on this, so Note must
  // have run for the same mouse event first.
  DocEvent Kind(DocEventKind k) const {
    DocEvent e;
    e.kind = k;
    e.x = last.x;
    e.y = last.y;
    return e;
  }
  void Note(QMouseEvent* me) {
    const QPointF p = me->position();
    // Example: in a host 300 high, a pointer 20 pixels below the top edge is noted at y 280.
    last = FixPoint{DoubleToFixed(p.x()), DoubleToFixed(height() - p.y())};
    lastDown = (me->buttons() & Qt::LeftButton) != 0;
  }
  DocEvent MouseEventOf(QMouseEvent* me, DocEventKind k) const {
    DocEvent e = Kind(k);
    e.modifiers = ModifierBits(me->modifiers());
    return e;
  }
  // Zero means the key has no code here, and keyPressEvent then falls back to its text. No code
  // returned for a handled key may therefore be zero.
  static int32_t KeyOf(int qtKey) {
    switch (qtKey) {
      case Qt::Key_Backspace: return kKeyBackspace;
      case Qt::Key_Tab: return kKeyTab;
      case Qt::Key_Return: case Qt::Key_Enter: return kKeyReturn;
      case Qt::Key_PageUp: return kKeyPageUp;
      case Qt::Key_PageDown: return kKeyPageDown;
      case Qt::Key_End: return kKeyEnd;
      case Qt::Key_Home: return kKeyHome;
      case Qt::Key_Left: return kKeyLeft;
      case Qt::Key_Up: return kKeyUp;
      case Qt::Key_Right: return kKeyRight;
      case Qt::Key_Down: return kKeyDown;
      case Qt::Key_Delete: return kKeyDelete;
      default: return 0;
    }
  }
  uint32_t handle_;
  // Once set, it also tells event and changeEvent to leave activation and state changes to the
  // sub-window's signal.
  QMdiSubWindow* watched_ = nullptr;
  WheelState wheel_;
  CaughtFailure failure_;
};

// Null before the host is made and after WinFree clears the field. The cast adjusts nothing, so
// whatever fills the field must store the address as a Host pointer, as MakeWindow does.
Host* HostOf(Obj w) { return reinterpret_cast<Host*>(GetField<uintptr_t>(w->data, kHost)); }

// Outside painting it draws at once, so feedback during a press does not wait for the event loop.
// Inside a paint event the drawing is queued.
void Repaint(Obj window) {
  if (Host* h = HostOf(window)) {
    if (gPaintDepth > 0)
      h->update();
    else
      h->repaint();
  }
}

// Scroll messages reach the scroll view when the window has one; the
// scrolling views install the routine.
WindowScrollRoutine gScrollRoutine = nullptr;
void Host::Scroll(bool vertical, int16_t code, int32_t position) {
  With([&](Obj o) {
    Obj sv = GetObjField(o->data, kScroll);
    if (sv && gScrollRoutine) gScrollRoutine(sv, vertical, code, position);
  });
}

// ---- MWindow methods ----
FixRect ClientRect(Obj w) {
  Host* h = HostOf(w);
  return h ? FixRect{0, 0, FixedFromInt(h->width()), FixedFromInt(h->height())} : FixRect{};
}

// The MWindow host: a plain top-level widget (document classes put theirs
// in the MDI area, palettes make tool windows).
void MakeWindow(Obj w, int16_t) {
  // The widget has no parent here, so the window object is responsible for it until WinFree hands
  // it to deleteLater.
  auto* host = new Host(w);
  SetField<uintptr_t>(w->data, kHost, reinterpret_cast<uintptr_t>(host));
}

// Builds a window in a fixed order: the canvas needs the host, and the content view takes its
// frame from the host's size. The application is told last, so it is not handed a half-built
// window. A failure in either try block frees the object before it is passed on.
Obj WinNew(ClassIndex cls, QWidget*) {
  Obj w = SendAs<sel::New_t>(kClass_MRespond, cls);
  try {
    // Sent as a message so that a subclass can supply its own kind of host. Since an override
    // might leave the field empty, the result is checked.
    Send<sel::_MWinMakeWindow_t>(w, 0);
    if (!HostOf(w)) RaiseFailure(kFailNoMemory, 0);
  } catch (const Failure&) {
    ObjectFree(w);
    throw;
  }
  // The window holds its own reference to the canvas; WinFree gives it back.
  SetObjField(w->data, kCanvasOff, ObjectRetain(NewWindowCanvas(HostOf(w))));
  // The window starts as its own first responder, so keys have somewhere to go before a view takes
  // over.
  SetObjField(w->data, kFirst, w);
  Obj app = ApplicationObject();
  MRespSetNext(w, app);
  try {
    FailFrame frame;
    Obj content = Send<sel::New_t>(kClass_MView);
    Send<sel::MWinSetContentView_t>(w, content);
  } catch (const Failure&) {
    ObjectFree(w);
    throw;
  }
  Send<sel::_MAppAddWindow_t>(app, w);
  return w;
}
// Goes through the NewMWindow message, so a class that overrides that constructor is built by its
// own version.
Obj WinNewPlain(ClassIndex cls) { return Send<sel::NewMWindow_t>(cls, nullptr); }

// Takes the window apart from the outside in: the tracked press, the lock and the application's
// list let go first, then the content view, the canvas and the host. The base class frees the
// object last, since the steps before it still read its fields.
void WinFree(Obj w) {
  if (gPressActive && gPress.window == ObjectHandle(w)) EndPress(false);
  if (gActivationLock == ObjectHandle(w)) gActivationLock = 0;
  // A failure while leaving the application's list must not stop the rest from being freed.
  CatchFailure([&] { Send<sel::_MAppRemoveWindow_t>(ApplicationObject(), w); });
  if (Obj content = Content(w)) {
    // The field is cleared before the view is freed, so code running during the free finds no
    // content instead of a view being destroyed.
    SetObjField(w->data, kContent, nullptr);
    ObjectFree(content);
  }
  Obj canvas = WinCanvas(w);
  SetObjField(w->data, kCanvasOff, nullptr);
  ObjectRelease(canvas);
  if (Host* h = HostOf(w)) {
    // The link is cut in both directions before hiding, because hiding can deliver events to the
    // host. Deletion is deferred since the free may have started in one of the host's own event
    // handlers, which still has to return.
    SetField<uintptr_t>(w->data, kHost, 0);
    h->Detach();
    h->hide();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(h->parentWidget())) {
      sub->hide();
      sub->deleteLater();  // takes the host with it
    } else {
      h->deleteLater();
    }
  }
  SendAs<sel::Free_t>(kClass_Object, w);
}

void SetContentView(Obj w, Obj view) {
  // The view is linked to the window before it gets its frame, so it already belongs to a window
  // when the frame message arrives.
  Send<sel::_MViewLink_t>(view, w, nullptr);
  Send<sel::MViewSetFrame_t>(view, ClientRect(w));
  SetObjField(w->data, kContent, view);
}

// Hides the window, gives up its key and main roles, then frees it. The free happens on the
// failure path too, so the caller must not use w afterwards however this ends.
void Close(Obj w) {
  try {
    FailFrame frame;
    Send<sel::MWinOrderOut_t>(w);
    Obj app = ApplicationObject();
    if (AppKeyWindow() == w) Send<sel::_MAppSetKeyWindow_t>(app, nullptr);
    if (AppMainWindow() == w) Send<sel::_MAppSetMainWindow_t>(app, nullptr);
  } catch (const Failure&) {
    ObjectFree(w);
    throw;
  }
  ObjectFree(w);
}

// Draws the content and drops failures other than the two tested below. Those two close the
// window, which frees it, and are then raised again for the caller. The failure is held in a local
// copy, so raising it needs nothing from w.
void Display(Obj w, const FixRect* rects, int16_t count) {
  Obj content = Content(w);
  if (!content) return;
  const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(content, rects, count); });
  if (f.failed && (f.code == kFailNoMemory || f.code == -1100)) {
    Send<sel::MWinClose_t>(w);
    RaiseFailure(f.code, f.value);
  }
}

// The change takes three consents: the new responder accepts, the current one resigns, and the new
// one agrees to begin. If the last is refused, the old one has already resigned, so the window
// itself becomes first responder. A null r is ignored and does not clear the field.
void SetFirstResponder(Obj w, Obj r) {
  Obj current = First(w);
  if (r == current || !r || !Send<sel::MRespAcceptsFirstResponder_t>(r)) return;
  if (current && !Send<sel::MRespResignFirstResponder_t>(current)) return;
  SetObjField(w->data, kFirst, Send<sel::MRespBecomeFirstResponder_t>(r) ? r : w);
}

void KeyDown(Obj w, int32_t key) {
  Obj r = First(w);
  Send<sel::MRespKeyDown_t>(r ? r : w, key);
}

// Finds the view under the pointer, makes it first responder and starts tracking the press.
// Nothing is tracked when no view is hit.
void MouseDown(Obj w, MouseEvent* e) {
  Obj content = Content(w);
  if (!content) return;
  Obj hit = Send<sel::MViewHitTest_t>(content, e->x, e->y);
  if (!hit) return;
  // A negative kind marks a click that only views accepting a first mouse may receive.
  if (e->kind < 0 && !Send<sel::MViewAcceptsFirstMouse_t>(hit)) return;
  // Must come before gPress is filled, because ending an older press clears the handles stored
  // there.
  EndPress(false);
  gPress.event = *e;
  gPress.window = ObjectHandle(w);
  gPress.hit = ObjectHandle(hit);
  Send<sel::MWinSetFirstResponder_t>(w, hit);
  // The view receives the stored event itself, not a copy, so what it writes there is seen below.
  Send<sel::MRespMouseDown_t>(hit, &gPress.event);
  // The handler may have freed its own view, and then there is nothing left to track.
  if (!ObjectFromHandle(gPress.hit)) return;
  // With kind 2, whether it came in or was written by the view, the press is over at once. The
  // flag is raised first because EndPress does nothing without it, and the view would miss its
  // release.
  if (gPress.event.kind == 2) {
    gPressActive = true;
    return EndPress(true);
  }
  if (!gPress.timer) {
    gPress.timer = std::make_unique<QTimer>();
    gPress.timer->setSingleShot(true);
    QObject::connect(gPress.timer.get(), &QTimer::timeout, &PressIdle);
  }
  gPressActive = true;
  gPress.timer->start(kPressIdleMs);
}

// Tracks which view the pointer is over. Moving from view A to view B sends exited to A, records
// B, then sends entered to B. Moves within one view are passed on only during a press.
void MouseMoved(Obj w, int16_t kind, Fixed x, Fixed y) {
  Obj content = Content(w);
  // Leaving the window counts as hitting nothing, so the view last hovered gets its exit message.
  Obj hit = (kind == kMouseExited || !content) ? nullptr : Send<sel::MViewHitTest_t>(content, x, y);
  Obj hover = HoverView();
  if (hit == hover) {
    if (hit && gPressActive) Send<sel::MRespMouseMoved_t>(hit, kind, x, y);
    return;
  }
  if (hover) Send<sel::MRespMouseMoved_t>(hover, kMouseExited, x, y);
  SetHoverView(hit);
  if (hit) Send<sel::MRespMouseMoved_t>(hit, kMouseEntered, x, y);
}

// Hit-tests at the point of release, unlike EndPress, which reports to the view that took the
// press.
void MouseUp(Obj w, Fixed x, Fixed y) {
  Obj content = Content(w);
  if (Obj hit = content ? Send<sel::MViewHitTest_t>(content, x, y) : nullptr)
    Send<sel::MRespMouseUp_t>(hit, x, y);
}

// Takes the size of the client area, not of the outer frame. It resizes the sub-window or host as
// needed and then has the content laid out, unless the content already stands at this size.
void SetSize(Obj w, Fixed width, Fixed height) {
  Host* h = HostOf(w);
  if (!h) return;
  FixPoint size{width, height};
  // The message may change the size through the pointer. A maximized window skips it, since its
  // size is set by the space it fills.
  if (!WinIsMaximized(w)) Send<sel::MWinCheckSize_t>(w, &size);
  const QSize want(FixedToInt(size.x), FixedToInt(size.y));
  // An MDI child is as large as its sub-window lets it be: the sub-window
  // takes the size with its title bar and edges (a host resized alone is
  // laid out again into the sub-window's old size, at first its bare
  // minimum).
  auto* sub = qobject_cast<QMdiSubWindow*>(h->parentWidget());
  if (sub && !sub->isMaximized() && !sub->isMinimized()) {
    const QMargins m = sub->contentsMargins();
    // With margins of 4 at the sides and bottom and 24 at the top, a client size of 300 by 200
    // needs a sub-window of 308 by 228.
    const QSize outer = want.grownBy(m);
    if (sub->size() != outer) sub->resize(outer);
  }
  // A maximize or the restore after it resizes the host first and tells the
  // window after: the content follows though the host already has the size.
  // The host may also have the size already because its sub-window was
  // resized (fitted into the MDI area, tiled, dragged): the content follows
  // unless it was laid out at this size.
  const bool maximized = sub && sub->isMaximized();
  const bool wasMaximized = h->property("kipLaidOutMaximized").toBool();
  h->setProperty("kipLaidOutMaximized", maximized);
  // Example: tiling has made the host 400 by 300 while the content was last laid out at 300 by
  // 200. The host's size matches the request but the recorded one does not, so the layout goes
  // ahead.
  const bool laidOut = h->property("kipLaidOutSize").toSize() == want;
  if (h->size() == want && laidOut && !maximized && !wasMaximized) return;
  // Recorded before the resize: a call for the same size that arrives while the host is resizing
  // then finds the work claimed and returns, unless a maximize is involved.
  h->setProperty("kipLaidOutSize", want);
  if (h->size() != want) h->resize(want);
  Send<sel::MWinHasResized_t>(w);
}
// Refits the canvas before the content view, so anything drawn while the view takes its new frame
// already uses the new canvas area. The flag behind WindowResizing is lowered on both ways out,
// since a failure that left it raised would make the resize seem endless.
void HasResized(Obj w) {
  gResizing = true;
  try {
    const FixRect r = ClientRect(w);
    Send<sel::MCanvasSetParms_t>(WinCanvas(w), 0, 0, kFixedOne, kFixedOne, r, r);
    if (Obj content = Content(w)) Send<sel::MViewSetFrame_t>(content, r);
  } catch (...) {
    gResizing = false;
    throw;
  }
  gResizing = false;
}

// Screen positions count upward from the bottom of the primary screen, so its height is the pivot
// for every flip. Without a screen it is zero.
Fixed ScreenHeight() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return FixedFromInt(s ? s->geometry().height() : 0);
}
// The outer rectangle in screen pixels: a top-level window's frame, or an
// MDI child's sub-window.
QRect OuterScreenRect(QWidget* outer) {
  if (outer->isWindow()) return outer->frameGeometry();
  return QRect(outer->parentWidget()->mapToGlobal(outer->pos()), outer->size());
}
// On a screen 1080 high, a frame 50 high whose top is at pixel 100 gives bottom 930 and top 980. A
// window with no host yields an empty rectangle.
void GetFrame(Obj w, FixRect* out) {
  QWidget* outer = WindowOuter(w);
  if (!outer) {
    *out = FixRect{};
    return;
  }
  const QRect g = OuterScreenRect(outer);
  const Fixed sh = ScreenHeight();
  *out = FixRect{FixedFromInt(g.left()), sh - FixedFromInt(g.bottom() + 1), FixedFromInt(g.right() + 1),
                 sh - FixedFromInt(g.top())};
}
// The inverse of GetFrame for the top left corner: y 980 on a screen 1080 high goes back to pixel
// 100. An MDI child's position is relative to its parent, so the screen point is mapped into that
// first.
void MoveTopLeftTo(Obj w, Fixed x, Fixed y) {
  if (QWidget* outer = WindowOuter(w)) {
    const QPoint to(FixedRoundInt(x), FixedToInt(ScreenHeight()) - FixedRoundInt(y));
    outer->move(outer->isWindow() ? to : outer->parentWidget()->mapFromGlobal(to));
  }
  Send<sel::MWinHasMoved_t>(w);
}
// Moves by the frame's left edge (a move by (dx, dy) keeps the size).
void MoveBy(Obj w, Fixed dx, Fixed dy) {
  FixRect f;
  Send<sel::MWinGetFrame_t>(w, &f);
  Send<sel::MWinMoveTopLeftTo_t>(w, f.left + dx, f.top + dy);
}
// Moves nothing and ignores the coordinates; it only announces the move.
void MoveTo(Obj w, Fixed, Fixed) { Send<sel::MWinHasMoved_t>(w); }

// The whole title, however long: the caller's text comes back as the window
// shows it.
// The window shows the title with Qt's modified mark placeholder ("[*]",
// shown while the window is marked modified) and, inside the MDI area, a
// suffix " (2)", " (3)" ... when another document window already shows the
// same title.  The window's own title (GetTitle) stays the one given.
constexpr const char* kTitleProperty = "kipTitle";
// The caller's string is rewritten from the plain title, with neither the number nor the mark.
void SetTitle(Obj w, std::string* title) {
  Host* h = HostOf(w);
  if (!h || !title) return;
  const QString base = QString::fromUtf8(title->data(), static_cast<qsizetype>(title->size()));
  QString shown = base;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(h->parentWidget()); sub && sub->mdiArea()) {
    // The placeholder is stripped from the other titles before comparing, as every shown title
    // ends with it and nothing would match otherwise.
    std::set<QString> taken;
    for (QMdiSubWindow* other : sub->mdiArea()->subWindowList())
      if (other != sub && other->widget()) taken.insert(other->widget()->windowTitle().remove(QStringLiteral("[*]")));
    // With "Notes" and "Notes (2)" taken, a new "Notes" is tried as is, then as "Notes (2)", and
    // is shown as "Notes (3)".
    for (int n = 2; taken.count(shown) != 0; ++n) shown = base + QStringLiteral(" (%1)").arg(n);
  }
  h->setProperty(kTitleProperty, base);
  // A literal "[*]" of the title itself would become the mark.
  QString marked = shown;
  marked.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  h->setWindowTitle(marked + QStringLiteral("[*]"));
  *title = base.toStdString();
}
std::string GetTitle(Obj w) {
  Host* h = HostOf(w);
  if (!h) return std::string();
  const QVariant kept = h->property(kTitleProperty);
  // Before the first SetTitle there is no stored title, so the widget's own is returned.
  return kept.isValid() ? kept.toString().toStdString() : h->windowTitle().toStdString();
}

void ResizeLimits(Obj, FixPoint* min, FixPoint* max) {
  if (min) *min = FixPoint{FixedFromInt(100), FixedFromInt(100)};
  // 32767 is the largest whole number a signed 16.16 value holds, so in effect there is no upper
  // limit. Either pointer may be null.
  if (max) *max = FixPoint{FixedFromInt(32767), FixedFromInt(32767)};
}

// ---- showing, hiding, key and main ----
void OrderFront(Obj w) {
  QWidget* outer = WindowOuter(w);
  if (!outer) return;
  Obj modal = Send<sel::MAppGetModalWindow_t>(ApplicationObject());
  const bool visible = WinFlags(w) & kWinVisible;
  // While another window is modal, this one may appear but must not take activation from it. If it
  // is already visible, nothing is done.
  if (modal && modal != w) {
    if (visible) return;
    SetWinFlag(w, kWinVisible, true);
    outer->setAttribute(Qt::WA_ShowWithoutActivating);
    outer->show();
    return;
  }
  const bool tool = outer->windowFlags().testFlag(Qt::Tool);
  if (visible) {
    // Bringing a minimized window to the front also restores it.
    if (outer->isMinimized()) outer->showNormal();
  } else {
    // Visible first: showing may activate it, and only a visible window
    // becomes main.
    SetWinFlag(w, kWinVisible, true);
    // A tool window is tested first, so it neither opens maximized nor uses up the entry of its
    // class.
    if (!tool && gMaximizeOnShow.erase(w->classIndex) > 0) {
      outer->showMaximized();
    } else {
      outer->show();
    }
  }
  // Tool windows are shown but not activated or raised, so they do not take the focus from a
  // document.
  if (!tool) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(outer); sub && sub->mdiArea()) {
      sub->mdiArea()->setActiveSubWindow(sub);
    } else {
      outer->activateWindow();
    }
    outer->raise();
  }
}
// The flag is cleared even without a host. From then on MWinCanBecomeMain answers no.
void OrderOut(Obj w) {
  if (QWidget* outer = WindowOuter(w)) outer->hide();
  SetWinFlag(w, kWinVisible, false);
}
// Making a window main activates its MDI child.
void BecomeMain(Obj w) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(w)); sub && sub->mdiArea())
    sub->mdiArea()->setActiveSubWindow(sub);
}
void GetClientRect(Obj w, FixRect* out) { *out = ClientRect(w); }

// ---- ApexWindow ----
void TellMoving(Obj view, int16_t kind, Fixed x, Fixed y) {
  if (view && ObjectRespondsTo(view, sel::ApexViewMouseMoving))
    Send<sel::ApexViewMouseMoving_t>(view, kind, x, y);
}
// Unlike MouseMoved, it sends the moved message for each move inside a view, press or no press.
// Going from view A to view B, A hears exited, then B hears entered and moved. The hovered view is
// recorded last, so during these messages HoverView still gives the old one.
void ApexMouseMoved(Obj w, int16_t kind, Fixed x, Fixed y) {
  if (kind == kMouseExited) {
    TellMoving(HoverView(), kMouseExited, x, y);
    SetHoverView(nullptr);
    return;
  }
  // Forgetting the old view makes the comparison below differ, so the view under the pointer hears
  // entered again even if it was the last one hovered.
  if (kind == kMouseEntered) SetHoverView(nullptr);
  Obj content = Content(w);
  Obj hit = content ? Send<sel::MViewHitTest_t>(content, x, y) : nullptr;
  if (hit != HoverView()) {
    TellMoving(HoverView(), kMouseExited, x, y);
    TellMoving(hit, kMouseEntered, x, y);
  }
  TellMoving(hit, kMouseMoved, x, y);
  SetHoverView(hit);
}
void ApexBecomeKey(Obj w) {
  Obj r = First(w);
  // A window can be its own first responder. Without the r != w test it would send itself this
  // same message without end.
  if (r && r != w && ObjectRespondsTo(r, sel::MWinBecomeKey)) Send<sel::MWinBecomeKey_t>(r);
}
void ApexResignKey(Obj w) {
  Obj r = First(w);
  if (r && r != w && ObjectRespondsTo(r, sel::MWinResignKey)) Send<sel::MWinResignKey_t>(r);
}

// Document views are brought up to date, the view before its subviews.
void ApexViewUpdateTree(Obj view) {
  if (ObjectRespondsTo(view, sel::ApexViewUpdate)) Send<sel::ApexViewUpdate_t>(view);
  if (Obj list = Send<sel::MViewGetSubviews_t>(view)) {
    std::vector<uint32_t> subs;  // handles: an update may change the tree
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) subs.push_back(ObjectHandle(MListAt(list, i)));
    for (uint32_t h : subs)
      if (Obj sub = ObjectFromHandle(h)) ApexViewUpdateTree(sub);
  }
}
// Brings the content tree up to date; a minimized window is skipped. On failure the window is
// closed, and so freed, before the failure goes on, so the caller must not use w after catching
// it.
void ApexUpdate(Obj w) {
  if (WinIsMinimized(w)) return;
  Obj content = Content(w);
  if (!content) return;
  try {
    FailFrame frame;
    ApexViewUpdateTree(content);
  } catch (const Failure&) {
    Send<sel::MWinClose_t>(w);
    throw;
  }
}

// MViewTrackMouse reads what the host last saw.
int32_t CanvasLastMouse(Obj canvas, FixPoint* out) {
  // The canvas may draw into a widget nested inside the host, so the search climbs the parents
  // until it meets one.
  for (QWidget* w = CanvasWindow(canvas); w; w = w->parentWidget())
    if (Host* h = dynamic_cast<Host*>(w)) {
      *out = h->last;
      // The result is 0x80 while the left button was down at the last mouse event and 0 otherwise.
      // Without a host the point is zero too.
      return h->lastDown ? 0x80 : 0;
    }
  *out = FixPoint{};
  return 0;
}

// Fills the method tables of the window classes. InstallWindowClasses runs it once, and it must
// have run before a window is created.
void Install() {
  InstallViewClasses();
  InstallCursorClass();
  InstallApplicationClasses();
  // Tooltips are asked of the view under the pointer when they show, so a
  // view's place needs no registering: a window with a host takes any
  // non-empty rectangle.
  SetViewWindowHooks({[](Obj w) { return WinCanvas(w); },
                      [](Obj) { Send<sel::_MAppCursorChanged_t>(ApplicationObject()); },
                      [](Obj w, Obj, const FixRect& r) { return HostOf(w) && r.left < r.right && r.bottom < r.top; }});
  SetMethod<sel::_MCanvasGetMouse_t>(kClass_VNCanvas, &CanvasLastMouse);
  const ClassIndex c = kClass_MWindow;
  SetMethod<sel::New_t>(c, &WinNewPlain);
  SetMethod<sel::NewMWindow_t>(c, &WinNew);
  SetMethod<sel::Free_t>(c, &WinFree);
  SetMethod<sel::MWinSetContentView_t>(c, &SetContentView);
  SetMethod<sel::MWinGetContentView_t>(c, &Content);
  SetMethod<sel::MWinGetFirstResponder_t>(c, &First);
  SetMethod<sel::MWinGetCanvas_t>(c, &WinCanvas);
  SetMethod<sel::MWinGetFlags_t>(c, &WinFlags);
  SetMethod<sel::_MWinGetScrollView_t>(c, [](Obj w) { return GetObjField(w->data, kScroll); });
  SetMethod<sel::MWinSetFloating_t>(c, [](Obj w, bool on) { SetWinFlag(w, kWinFloating, on); });
  // Needs the visible flag, which is why OrderFront sets it before showing the widget.
  SetMethod<sel::MWinCanBecomeMain_t>(c, [](Obj w) {
    return (WinFlags(w) & kWinVisible) && !(WinFlags(w) & kWinFloating);
  });
  SetMethod<sel::MWinClose_t>(c, &Close);
  SetMethod<sel::MWinDisplay_t>(c, &Display);
  SetMethod<sel::MWinSetFirstResponder_t>(c, &SetFirstResponder);
  SetMethod<sel::_MWinKeyDown_t>(c, &KeyDown);
  SetMethod<sel::_MWinMouseDown_t>(c, &MouseDown);
  SetMethod<sel::_MWinMouseMoved_t>(c, &MouseMoved);
  SetMethod<sel::_MWinMouseUp_t>(c, &MouseUp);
  SetMethod<sel::MWinSetSize_t>(c, &SetSize);
  SetMethod<sel::MWinHasResized_t>(c, &HasResized);
  SetMethod<sel::MWinGetFrame_t>(c, &GetFrame);
  SetMethod<sel::MWinMoveTopLeftTo_t>(c, &MoveTopLeftTo);
  SetMethod<sel::MWinMoveBy_t>(c, &MoveBy);
  SetMethod<sel::MWinMoveTo_t>(c, &MoveTo);
  SetNullMethod<sel::MWinHasMoved_t>(c);
  SetNullMethod<sel::MWinBecomeKey_t>(c);
  SetNullMethod<sel::MWinResignKey_t>(c);
  SetMethod<sel::MWinSetTitle_t>(c, &SetTitle);
  SetMethod<sel::MWinGetTitle_t>(c, &GetTitle);
  SetMethod<sel::MWinGetResizeLimits_t>(c, &ResizeLimits);
  SetMethod<sel::_MWinMakeWindow_t>(c, &MakeWindow);
  SetMethod<sel::MWinOrderFront_t>(c, &OrderFront);
  SetMethod<sel::MWinOrderOut_t>(c, &OrderOut);
  SetMethod<sel::MWinBecomeMain_t>(c, &BecomeMain);
  SetNullMethod<sel::MWinResignMain_t>(c);
  SetNullMethod<sel::MWinCheckSize_t>(c);
  SetNullMethod<sel::MWinUpdate_t>(c);
  SetMethod<sel::MWinWillClose_t>(c, [](Obj) { return true; });
  SetMethod<sel::MWinCanResignKey_t>(c, [](Obj) { return true; });
  SetMethod<sel::_MWinGetClientRect_t>(c, &GetClientRect);
  SetMethod<sel::MWinIsVisible_t>(c, [](Obj w) { return (WinFlags(w) & kWinVisible) != 0; });
  SetMethod<sel::MWinIsFloating_t>(c, [](Obj w) { return (WinFlags(w) & kWinFloating) != 0; });
  SetMethod<sel::MWinWorksWhenModal_t>(c, [](Obj w) { return (WinFlags(w) & kWinWorksWhenModal) != 0; });
  // Answers yes only while the window is also visible, so a hidden window with the option set
  // reads as no.
  SetMethod<sel::MWinGetHideOnDeactivate_t>(c, [](Obj w) {
    return (WinFlags(w) & (kWinVisible | kWinHideOnDeactivate)) == (kWinVisible | kWinHideOnDeactivate);
  });
  SetMethod<sel::MWinSetHideOnDeactivate_t>(c, [](Obj w, bool on) { SetWinFlag(w, kWinHideOnDeactivate, on); });
  // ApexWindow replaces four of the methods set above: hovering, becoming key, resigning key and
  // updating.
  const ClassIndex a = kClass_ApexWindow;
  SetMethod<sel::_MWinMouseMoved_t>(a, &ApexMouseMoved);
  SetMethod<sel::MWinBecomeKey_t>(a, &ApexBecomeKey);
  SetMethod<sel::MWinResignKey_t>(a, &ApexResignKey);
  SetMethod<sel::MWinUpdate_t>(a, &ApexUpdate);
  SetEmptyMethod<sel::ApexViewUpdate_t>(kClass_MView);
  SetEmptyMethod<sel::GetHelpString_t>(kClass_MView);
  // A quit taken mid-press ends the press (the pressed view hears its
  // release) and the quit goes on.
  if (auto* core = QCoreApplication::instance())
    QObject::connect(core, &QCoreApplication::aboutToQuit, core, [] { EndPress(true); });
  ApplicationObject();  // the stand-in, made once, unless the shell gave one
  SetEmptyMethod<sel::ApexViewMouseMoving_t>(kClass_MView);
}

}  // namespace

// Replaces the whole set, so a caller changing one hook should start from CurrentWindowAppHooks.
void SetWindowAppHooks(const WindowAppHooks& hooks) { gApp = hooks; }
WindowAppHooks CurrentWindowAppHooks() { return gApp; }

void InstallWindowClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
}

// Creates a window of the given client size in pixels. It stays hidden until it is ordered front.
Obj NewHostedWindow(ClassIndex cls, int width, int height) {
  Obj w = Send<sel::NewMWindow_t>(cls, nullptr);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(width), FixedFromInt(height));
  return w;
}
QWidget* WindowHost(Obj window) { return HostOf(window); }
// Null for a widget that is not a host, and for a host whose window has been freed.
Obj HostWindow(QWidget* host) {
  auto* h = dynamic_cast<Host*>(host);
  return h ? h->Window() : nullptr;
}
bool WinPainting() { return gPaintDepth > 0; }

bool PressTracking() { return gPressActive; }
// This field decides whether scroll events have a target: Host::Scroll drops them while it is
// null.
void SetWindowScrollView(Obj window, Obj scrollView) { SetObjField(window->data, kScroll, scrollView); }
void SetWindowScrollRoutine(WindowScrollRoutine routine) { gScrollRoutine = routine; }

void RedrawHostedWindows() {
  // Widgets can be listed only under a QApplication; with no application or a plainer kind there
  // is nothing to redraw.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* host = dynamic_cast<Host*>(w); host && host->isVisible()) host->RedrawAll();
}
// Ends a press from outside as if the button had come up at the last tracked position.
void EndPressTracking() { EndPress(true); }
// The widget to move, show or hide: the MDI sub-window if the host sits in one, otherwise the
// host. Null when the window or its host is missing, which the callers in this code test for.
QWidget* WindowOuter(Obj window) {
  Host* h = window ? HostOf(window) : nullptr;
  if (!h) return nullptr;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(h->parentWidget())) return sub;
  return h;
}
bool WinIsMinimized(Obj window) {
  QWidget* outer = WindowOuter(window);
  return outer && outer->isMinimized();
}
bool WinIsMaximized(Obj window) {
  QWidget* outer = WindowOuter(window);
  return outer && outer->isMaximized();
}
void SetActivationLock(Obj window) { gActivationLock = window ? ObjectHandle(window) : 0; }
// Null when there is no lock or when the window holding it has been freed.
Obj ActivationLock() { return gActivationLock ? ObjectFromHandle(gActivationLock) : nullptr; }
// Takes pixels from the top left of the MDI area and flips y by the area's height: in an area 600
// high, y 40 is passed on as 560. With no area the height counts as zero, so 40 becomes -40.
void WinMovedInClient(Obj window, int x, int y) {
  QWidget* area = gApp.mdiArea ? gApp.mdiArea() : nullptr;
  const int height = area ? area->height() : 0;
  Send<sel::MWinMoveTo_t>(window, FixedFromInt(x), FixedFromInt(height - y));
}
bool WindowResizing() { return gResizing; }
void SetClassMaximizeOnShow(ClassIndex cls, bool on) {
  if (on) {
    gMaximizeOnShow.insert(cls);
  } else {
    gMaximizeOnShow.erase(cls);
  }
}
// False means the point hits no view or the view offers no help, and out is left untouched. A view
// that answers null gives true with an empty string, for which Qt hides the tip.
bool WindowHelpText(Obj window, Fixed x, Fixed y, std::u16string* out) {
  Obj content = window ? Content(window) : nullptr;
  Obj hit = content ? Send<sel::MViewHitTest_t>(content, x, y) : nullptr;
  if (!hit || !ObjectRespondsTo(hit, sel::GetHelpString)) return false;
  const char16_t* text = Send<sel::GetHelpString_t>(hit, x, y);
  *out = text ? std::u16string(text) : std::u16string();
  return true;
}
void WinGetMouseLocal(Obj window, FixPoint* out) {
  Host* h = window ? HostOf(window) : nullptr;
  *out = h ? h->last : FixPoint{};
}
// Moves the frame's top left corner to a screen position, first pulled back so the frame stays
// within the MDI area. Without an area the position is used as given.
void WinMoveTopLeftClamped(Obj window, Fixed x, Fixed y) {
  FixRect f;
  Send<sel::MWinGetFrame_t>(window, &f);
  // An empty or inverted frame is treated as one unit in size, so the edge tests below work with a
  // positive width and height.
  if (f.right <= f.left) f.right = f.left + kFixedOne;
  if (f.bottom >= f.top) f.bottom = f.top - kFixedOne;
  const Fixed width = f.right - f.left, height = f.top - f.bottom;
  // Asking for the present position does nothing: no clamping and no moved message.
  if (x == f.left && y == f.top) return;
  if (QWidget* area = gApp.mdiArea ? gApp.mdiArea() : nullptr) {
    const QRect g(area->mapToGlobal(QPoint(0, 0)), area->size());
    const Fixed sh = ScreenHeight();
    const Fixed cl = FixedFromInt(g.left()), cr = FixedFromInt(g.right() + 1);
    const Fixed ct = sh - FixedFromInt(g.top()), cb = sh - FixedFromInt(g.bottom() + 1);
    // With the area spanning 100 to 900 and a frame 300 wide, an x of 700 would end at 1000, so it
    // becomes 600.
    if (x + width > cr) {
      x = cr - width;
    } else if (x < cl) {
      x = cl;
    }
    // The same with y pointing up: for an area from 1000 down to 400 and a frame 200 high, a top
    // of 500 would end at 300, so it is raised to 600.
    if (y > ct) {
      y = ct;
    } else if (y - height < cb) {
      y = cb + height;
    }
  }
  Send<sel::MWinMoveTopLeftTo_t>(window, x, y);
}
// Returns whether the left button was down at the last mouse event. False can also mean there is
// no host, and out is then left as it was. The window must not be null here, unlike in
// WinGetMouseLocal.
bool WindowLastMouse(Obj window, FixPoint* out) {
  Host* h = HostOf(window);
  if (!h) return false;
  *out = h->last;
  return h->lastDown;
}

}  // namespace kip
