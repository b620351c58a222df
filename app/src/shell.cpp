// The application shell: frame, application object, placement, start-up.
#include "kip/app/shell.h"

#include "kip/encodings/unicode_data.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QClipboard>
#include <QDirIterator>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QSplashScreen>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <set>
#include <cstdio>
#include <cstring>
#include <map>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/frame_handle.h"
#include "kip/app/frame_proc.h"
#include "kip/app/guarded_call.h"
#include "kip/app/log_file.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/app/single_instance.h"
#include "kip/app/system_helpers.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/runtime_classes.h"

namespace kip {
namespace {

// Window list entries are commands 1500-1999 with no position: menu list
// elements (the encoding list is 2000) carry their item's position in the
// command's high half and must never be taken for a window.
constexpr int kWindowListFirst = 1500;
constexpr int kWindowListLast = 1999;
constexpr int kWindowPositionsRecord = 66;
Application* gApp = nullptr;

// One process-wide slot per hook type (each hook has its own type).
template <typename Hook>
Hook& Installed() {
  static Hook hook;
  return hook;
}
// The responders' route and the application's commands have the same
// type: each keeps a slot of its own.
Application::ResponderRoutine& Responders() {
  static Application::ResponderRoutine routine;
  return routine;
}
Application::OpenRoutine& Opener() { return Installed<Application::OpenRoutine>(); }
Application::AutosaveRoutine& Autosaver() { return Installed<Application::AutosaveRoutine>(); }
Application::WindowCloseRoutine& WindowCloser() { return Installed<Application::WindowCloseRoutine>(); }
Application::DocumentHooks& Documents() { return Installed<Application::DocumentHooks>(); }
Application::IdleRoutine& IdleWork() { return Installed<Application::IdleRoutine>(); }
Application::NewDocumentRoutine& NewDocumentMaker() { return Installed<Application::NewDocumentRoutine>(); }
Application::CommandRoutine& AppCommands() {
  static Application::CommandRoutine routine;
  return routine;
}

// Follows the Space bar, which tools read as a modifier (hand scrolling).
// Caps Lock's toggle state, read from the key events' native modifiers
// (the X11 and xkb Lock bit, 0x2); off until a key event tells.
bool gCapsLockOn = false;

class SpaceWatch : public QObject {
 public:
  explicit SpaceWatch(bool* held) : held_(held) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Space && !k->isAutoRepeat()) *held_ = e->type() == QEvent::KeyPress;
      const QString platform = QGuiApplication::platformName();
      if (platform == "xcb" || platform.startsWith("wayland")) {
        // The state is the one before the event: pressing Caps Lock flips it.
        gCapsLockOn = (k->nativeModifiers() & 0x2) != 0;
        if (k->key() == Qt::Key_CapsLock && e->type() == QEvent::KeyPress) gCapsLockOn = !gCapsLockOn;
      }
    } else if (e->type() == QEvent::ApplicationDeactivate) {
      *held_ = false;
    }
    return false;
  }
 private:
  bool* held_;
};

// Without a window manager nobody hands the focus back when a dialog (or
// the about box) closes: the X server leaves it on the root window, Qt has
// no active window, and the shortcuts (which need one) stay dead until a
// click.  A dialog's showing notes the widget that had the focus in the
// frame; once a dialog has hidden and the command that opened it is over
// (a dialog may close as a progress window opens: nothing moves the key
// window under the command), with no modal window open and no window
// active that takes the focus, that widget's window is activated and the
// widget focused (the frame when it has gone).  Under a window manager the
// frame is active by then and nothing is done.
class FocusReturn : public QObject {
 public:
  explicit FocusReturn(MainFrame* frame) : frame_(frame) {
    check_.setSingleShot(true);
    QObject::connect(&check_, &QTimer::timeout, this, [this] { Check(); });
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow() || w == frame_) return false;
    // Dialogs, alerts and boxes that take the keys; not menus, tooltips or
    // the palettes (which take no focus).
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Dialog && type != Qt::Window && type != Qt::Sheet && type != Qt::Tool) return false;
    if (w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return false;
    if (e->type() == QEvent::Show) {
      QWidget* focus = QApplication::focusWidget();
      if (focus && frame_ && frame_->isAncestorOf(focus)) before_ = focus;
    } else {
      pending_ = true;
      check_.start(0);
    }
    return false;
  }

 private:
  void Check() {
    if (!pending_) return;
    const Application* app = Application::Instance();
    if (QApplication::activeModalWidget() || ProgressWorkRunning() || PressTracking() || (app && app->InCommand())) {
      check_.start(50);  // again once the command is over
      return;
    }
    pending_ = false;
    const QWidget* active = QApplication::activeWindow();
    if (active && !active->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return;
    // The widget noted, else the active document window's content (never
    // the frame itself, which takes no keys).
    QWidget* target = before_ && before_->isVisible() && before_->isEnabled() ? before_.data() : nullptr;
    if (!target && frame_)
      if (QMdiSubWindow* sub = frame_->Mdi()->activeSubWindow()) target = sub->widget();
    QWidget* window = target ? target->window() : frame_.data();
    if (!window || !window->isVisible() || window->isMinimized()) return;
    window->activateWindow();
    if (target) target->setFocus(Qt::ActiveWindowFocusReason);
  }

  QPointer<MainFrame> frame_;
  QPointer<QWidget> before_;
  QTimer check_;
  bool pending_ = false;
};

// Alt chooses a command's variant (Alt+Copy, Alt+Select All): the user may
// press it with a menu already open.  A menu closes on Alt under styles with
// Alt navigation; the menus here keep open and leave Alt to modify the
// command chosen.
class AltKeepsMenuOpen : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Alt || key == Qt::Key_AltGr;
  }
};

constexpr int kAutosaveRecord = 47;
constexpr int kAutosaveFlagOffset = 29;
constexpr int kAutosaveMinutesOffset = 832;
constexpr int kAutosaveOff = 0x7FFFFFFF;
constexpr int kPasteCommand = 160;
constexpr int kExitCommand = 110, kCloseCommand = 30;
// The Help menu's first item (About Kipwriter): the help key opens it.
constexpr int kHelpFirstCommand = 760;

std::vector<int>& PrivateFonts() {
  static std::vector<int> ids;
  return ids;
}

// The about box: the splash picture until a click, a key or its close.
class AboutBox : public QWidget {
 public:
  explicit AboutBox(QEventLoop* loop) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), loop_(loop) {
    pixmap_ = DrawSplash();
    setFixedSize(pixmap_.size());
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, pixmap_); }
  void mousePressEvent(QMouseEvent*) override { loop_->exit(1); }
  void keyPressEvent(QKeyEvent*) override { loop_->exit(1); }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    loop_->exit(1);
  }
 private:
  QEventLoop* loop_;
  QPixmap pixmap_;
};

}  // namespace

// ---- placement ----------------------------------------------------------------------

WindowPositionEntry WindowPositionGet(int kind) {
  WindowPositionEntry e;
  uint8_t* record = PrefGetPtr(kWindowPositionsRecord);
  if (!record || kind < 0 || kind > 4) return e;
  int16_t f[6];
  std::memcpy(f, record + kind * 12, 12);
  e = {f[0], f[1], f[2], static_cast<uint16_t>(f[3]), f[4], f[5]};
  return e;
}

void WindowPositionSet(int kind, const WindowPositionEntry& e) {
  uint8_t* record = PrefGetPtr(kWindowPositionsRecord);
  if (!record || kind < 0 || kind > 4) return;
  const int16_t f[6] = {e.valid, e.left, e.top, static_cast<int16_t>(e.maximized), e.width, e.height};
  std::memcpy(record + kind * 12, f, 12);
}

Rect DefaultFramePlacement(int screenWidth, int screenHeight) {
  Rect r;
  r.width = static_cast<int>(0.763671875 * screenWidth);
  r.height = static_cast<int>(0.7317708333333334 * screenHeight);
  r.x = screenWidth / 2 - r.width / 2;
  r.y = screenHeight / 2 - r.height / 2;
  return r;
}

Placement WinPlaceNew(const WindowPositionEntry& saved, int n, int clientWidth, int clientHeight,
                      int caption, bool activeMaximized, CascadeState& state, int& lastSpan) {
  Placement p;
  if (saved.valid == 0) return p;
  p.place = true;
  const int c = std::max(caption, 1);
  const int side = std::min(clientWidth, clientHeight);
  const int span = side - c > 0 ? ((side - c) / c) * c : 0;
  const int d = n * c;
  if (!state.wrapped) {
    if (saved.top + d < span && saved.left + d < span) {
      state.x = saved.left;
      state.y = saved.top;
    } else {
      state.x = state.y = -d;
      state.wrapped = true;
      lastSpan = span;
    }
  } else {
    if (lastSpan != span) {
      state.x = state.y = -d;
      lastSpan = span;
    }
    if (saved.top + d < span && saved.left + d < span) {
      state.x = saved.left;
      state.y = saved.top;
      state.wrapped = false;
    }
    if (d + state.x < 0) state.x = state.y = -d;
  }
  // A client area no larger than a caption has no cascade square.
  p.x = span > 0 ? (d + state.x) % span : 0;
  p.y = span > 0 ? (d + state.y) % span : 0;
  // Never left of or above the client area.
  if (p.x < 0 || p.y < 0) p.x = p.y = 0;
  p.maximize = n == 0 ? (saved.maximized & 0xFF) != 0 : activeMaximized;
  return p;
}

// ---- drawing ---------------------------------------------------------------------------

QPixmap DrawSplash() {
  QPixmap pm(480, 280);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 280);
  g.setColorAt(0, QColor(32, 48, 88));
  g.setColorAt(1, QColor(12, 18, 36));
  p.fillRect(pm.rect(), g);
  // A quadratic outline of a lower-case "k" with its control points.
  QPainterPath k;
  k.moveTo(60, 60);
  k.lineTo(84, 60);
  k.lineTo(84, 150);
  k.lineTo(140, 96);
  k.quadTo(150, 90, 168, 96);
  k.lineTo(120, 140);
  k.lineTo(176, 220);
  k.lineTo(148, 220);
  k.lineTo(104, 158);
  k.lineTo(84, 176);
  k.lineTo(84, 220);
  k.lineTo(60, 220);
  k.closeSubpath();
  p.setPen(QPen(QColor(240, 200, 80), 2));
  p.setBrush(QColor(240, 200, 80, 60));
  p.drawPath(k);
  p.setBrush(QColor(255, 255, 255));
  for (QPointF pt : {QPointF(60, 60), QPointF(84, 150), QPointF(150, 90), QPointF(176, 220)})
    p.drawEllipse(pt, 3.5, 3.5);
  p.setPen(QColor(255, 255, 255));
  QFont f = p.font();
  f.setPointSize(28);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(200, 90, 270, 60), Qt::AlignLeft | Qt::AlignVCenter, "Kipwriter");
  f.setPointSize(11);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(202, 150, 270, 30), Qt::AlignLeft | Qt::AlignVCenter, "A font editor");
  return pm;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 64, 128}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setBrush(QColor(32, 48, 88));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPainterPath k;
    k.moveTo(16, 12);
    k.lineTo(24, 12);
    k.lineTo(24, 34);
    k.lineTo(40, 20);
    k.lineTo(49, 20);
    k.lineTo(33, 34);
    k.lineTo(50, 52);
    k.lineTo(41, 52);
    k.lineTo(28, 38);
    k.lineTo(24, 42);
    k.lineTo(24, 52);
    k.lineTo(16, 52);
    k.closeSubpath();
    p.setBrush(QColor(240, 200, 80));
    p.drawPath(k);
    icon.addPixmap(pm);
  }
  return icon;
}

bool ShowAboutBox(int timeoutMs) {
  QEventLoop loop;
  AboutBox box(&loop);
  QWidget* owner = Application::Instance() ? Application::Instance()->Frame() : nullptr;
  const QRect over = owner ? owner->frameGeometry() : DesktopRect();
  box.move(over.center() - QPoint(box.width() / 2, box.height() / 2));
  // The owner takes no input while the box is up.
  const bool ownerEnabled = owner && owner->isEnabled();
  if (owner) owner->setEnabled(false);
  // The floating palettes step aside while the box is up.
  std::vector<QPointer<QWidget>> palettes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &box && w->isVisible() && w->windowType() == Qt::Tool) {
      palettes.emplace_back(w);
      w->hide();
    }
  box.show();
  box.activateWindow();
  box.setFocus();
  if (timeoutMs > 0) QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(0); });
  const bool dismissed = loop.exec() == 1;
  for (const QPointer<QWidget>& w : palettes)
    if (w) w->show();
  if (owner) owner->setEnabled(ownerEnabled);
  return dismissed;
}

namespace {
MemoryRelief& Relief() { return Installed<MemoryRelief>(); }
}  // namespace

void SetMemoryRelief(MemoryRelief relief) { Relief() = std::move(relief); }

bool AppInterruptTest() {
  if (!ProgressIsOpen()) return false;
  return GuardedCall(GuardPolicy::kQuiet, [] { ProgressCheckCancel(); }).failed;
}

bool LoadUnicodeDataFile() {
  const std::optional<std::string> path = FindAppDataFile("UnicodeData.txt", "Data");
  if (path && LoadUnicodeData(*path) == 0) return true;
  return LoadUnicodeData(SystemUnicodeDataPath()) == 0;
}

int AddPrivateFonts() {
  const std::optional<std::string> folder = FindAppDataFile(nullptr, "Fonts");
  if (!folder) return 0;
  int added = 0;
  QDirIterator it(QString::fromStdString(*folder),
                  {"*.fon", "*.ttf", "*.otf", "*.ttc", "*.pfb", "*.pcf", "*.bdf"}, QDir::Files);
  while (it.hasNext()) {
    const int id = QFontDatabase::addApplicationFont(it.next());
    if (id < 0) continue;
    PrivateFonts().push_back(id);
    ++added;
  }
  return added;
}

void RemovePrivateFonts() {
  for (int id : PrivateFonts()) QFontDatabase::removeApplicationFont(id);
  PrivateFonts().clear();
}

// ---- the frame ---------------------------------------------------------------------------

MainFrame::MainFrame() : mdi_(new QMdiArea(this)) {
  // A window opened while a dialog is in front (File > Open and its
  // progress) is activated in the area, but the frame keeps the focus child
  // of the window active before; when the frame is activated again, focus
  // goes back there and the area brings the old window in front of the new
  // one.  The window activated last while the frame was inactive is
  // activated again once the frame is (see changeEvent).
  QObject::connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (!isActiveWindow()) activateOnReturn_ = sub;
  });
  setWindowTitle("Kipwriter 5.0");
  setWindowIcon(ProgramIcon());
  setCentralWidget(mdi_);
  setAcceptDrops(true);
  const std::vector<MenuDesc> desc = MenuBarDescription();
  BuildMenuBar(menuBar(), desc);
  menu_ = std::make_unique<MMenu>(menuBar(), Mml3FromDescription(desc));
  for (const MenuBinding& b : MenuBindings()) menu_->SetAction(b.command, b.selector);
  windowMenu_ = menu_->MenuOf(8);
  // Menu items: the element number and the item's position in its menu.
  for (QMenu* m : menuBar()->findChildren<QMenu*>()) {
    connect(m, &QMenu::triggered, this, [this, m](QAction* a) {
      if (a->menu()) return;
      if (a->property("kipWindow").isValid()) {
        const int n = a->property("kipWindow").toInt();
        GuardedCall(GuardPolicy::kLoop, [n] {
          if (Application::Instance()) Application::Instance()->DispatchCommand(static_cast<uint32_t>(n));
        });
        return;
      }
      const int position = static_cast<int>(m->actions().indexOf(a));
      int element = 0;
      for (const MenuElement& e : menu_->Elements())
        if (e.kind != 5 && menu_->MenuOf(e.menu) == m && position >= e.position &&
            position < e.position + std::max<int>(e.count, 1)) {
          element = e.number;
          break;
        }
      const uint32_t command = static_cast<uint32_t>(element) | static_cast<uint32_t>(position) << 16;
      GuardedCall(GuardPolicy::kLoop, [command] {
        if (Application::Instance()) Application::Instance()->DispatchCommand(command);
      });
    });
  }
  auto* altKeeps = new AltKeepsMenuOpen(this);
  for (QMenu* m : menuBar()->findChildren<QMenu*>()) m->installEventFilter(altKeeps);
  // The recent-files list is built as its popup opens.
  for (QMenu* m : menuBar()->findChildren<QMenu*>())
    connect(m, &QMenu::aboutToShow, this, [this, m] {
      GuardedCall(GuardPolicy::kLoop, [this, m] { menu_->CheckRecentList(m); });
    });
  if (windowMenu_) connect(windowMenu_, &QMenu::aboutToShow, this, [this] { RebuildWindowList(); });
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, [] { GuardedCall(GuardPolicy::kLoop, &ClipboardChanged); });
  mdi_->viewport()->installEventFilter(this);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { RebuildWindowList(); });
  // The table's accelerators, then the keys the File and Help menus show
  // or the desktop gives: Exit (Alt+F4 and the desktop's Quit key), Close
  // (Ctrl+F4) and Help's first item (the desktop's help key, F1).
  std::vector<std::pair<QKeySequence, int>> keys;
  for (const Accelerator& acc : AcceleratorTable())
    keys.emplace_back(QKeySequence::fromString(acc.keys, QKeySequence::PortableText), acc.command);
  keys.emplace_back(QKeySequence(Qt::ALT | Qt::Key_F4), kExitCommand);
  keys.emplace_back(QKeySequence(Qt::CTRL | Qt::Key_F4), kCloseCommand);
  // A platform without a theme has no standard keys: Linux desktops' own.
  auto standard = [](QKeySequence::StandardKey key, QKeySequence otherwise) {
    QList<QKeySequence> list = QKeySequence::keyBindings(key);
    if (list.isEmpty()) list.push_back(otherwise);
    return list;
  };
  for (const QKeySequence& k : standard(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)))
    keys.emplace_back(k, kExitCommand);
  for (const QKeySequence& k : standard(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1)))
    keys.emplace_back(k, kHelpFirstCommand);
  std::set<QKeySequence> bound;
  for (const auto& [sequence, command] : keys) {
    if (sequence.isEmpty() || !bound.insert(sequence).second) continue;
    auto* sc = new QShortcut(sequence, this);
    sc->setContext(Qt::ApplicationShortcut);
    const int id = command;
    connect(sc, &QShortcut::activated, this, [this, id] {
      // Ctrl+V in a search field's text box pastes there, not into the document.
      if (id == kPasteCommand && FocusInSearchFieldEdit()) {
        qobject_cast<QLineEdit*>(QApplication::focusWidget())->paste();
        return;
      }
      const uint32_t command = menu_->CommandForIdentifier(id);
      GuardedCall(GuardPolicy::kLoop, [command] {
        if (Application::Instance()) Application::Instance()->DispatchCommand(command);
      });
    });
    shortcuts_.push_back(sc);
  }
  menu_->BecomeActive();
  MenuSetNoDocuments(*menu_);
  InstallMenuFactReceiver(menu_.get(), [](int* windows) {
    const MainFrame* frame = Application::Instance() ? Application::Instance()->Frame() : nullptr;
    int minimized = 0;
    *windows = 0;
    if (!frame) return 0;
    for (QMdiSubWindow* w : frame->Mdi()->subWindowList()) {
      ++*windows;
      if (w->isMinimized()) ++minimized;
    }
    return minimized;
  });
  SetMainFrameWidget(this);
}

MainFrame::~MainFrame() {
  // The document windows go after this destructor: their signals must not
  // reach the half-destroyed frame.
  QObject::disconnect(mdi_, nullptr, this, nullptr);
  mdi_->viewport()->removeEventFilter(this);
  if (QClipboard* clipboard = QGuiApplication::clipboard()) QObject::disconnect(clipboard, nullptr, this, nullptr);
  for (QMdiSubWindow* w : mdi_->subWindowList()) QObject::disconnect(w, nullptr, this, nullptr);
  if (ActiveMenu() == menu_.get()) menu_->SetPerformRoutine(nullptr);
  InstallMenuFactReceiver(nullptr, nullptr);
  SetMainFrameWidget(nullptr);
}

QMdiSubWindow* MainFrame::NewDocumentWindow(const QString& title, int kind) {
  auto* content = new QLabel;
  content->setMinimumSize(200, 120);
  QMdiSubWindow* w = mdi_->addSubWindow(content);
  w->setWindowTitle(title);
  w->setAttribute(Qt::WA_DeleteOnClose);
  int n = 0;
  for (QMdiSubWindow* s : mdi_->subWindowList())
    if (s != w && s->property("kipKind").toInt() == kind) ++n;
  w->setProperty("kipKind", kind);
  w->installEventFilter(this);
  w->resize(420, 300);
  const bool activeMaximized = mdi_->activeSubWindow() && mdi_->activeSubWindow()->isMaximized();
  const Placement p = WinPlaceNew(WindowPositionGet(kind), n, mdi_->viewport()->width(),
                                  mdi_->viewport()->height(), 24, activeMaximized,
                                  cascade_[std::clamp(kind, 0, 4)], lastSpan_);
  if (p.place) w->move(p.x, p.y);
  if (p.maximize)
    w->showMaximized();
  else
    w->show();
  WinEnsureOnScreen(w);
  connect(w, &QObject::destroyed, this, [this] {
    QTimer::singleShot(0, this, [this] {
      RebuildWindowList();
      DocumentWindowsChanged();
    });
  });
  RebuildWindowList();
  DocumentWindowsChanged();
  return w;
}

void MainFrame::RebuildWindowList() {
  if (!windowMenu_) return;
  for (QAction* a : windowList_) {
    windowMenu_->removeAction(a);
    delete a;
  }
  windowList_.clear();
  // Once document windows announce themselves, the menu's title-ordered
  // list (command 640) is the one Window list.
  if (MenuWindowListActive()) {
    MenuUpdateWindowList(*menu_);
    menu_->Update();
    return;
  }
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  if (windows.isEmpty()) return;
  windowList_.push_back(windowMenu_->addSeparator());
  int i = 0;
  for (QMdiSubWindow* w : windows) {
    if (kWindowListFirst + i > kWindowListLast) break;
    QString title = w->windowTitle();
    title.replace(QStringLiteral("[*]"), w->isWindowModified() ? QStringLiteral("*") : QString());
    QAction* a = windowMenu_->addAction(QString("&%1 %2").arg(i + 1).arg(title));
    a->setProperty("kipWindow", kWindowListFirst + i);
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    windowList_.push_back(a);
    ++i;
  }
}

void MainFrame::DocumentWindowsChanged() {
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  int minimized = 0;
  for (QMdiSubWindow* w : windows)
    if (w->isMinimized()) ++minimized;
  MenuEnableDocumentItems(*menu_, static_cast<int>(windows.size()));
  MenuMinimizedChanged(*menu_, minimized, static_cast<int>(windows.size()));
}

namespace {
// The open (not minimized) document windows, each restored from maximized.
std::vector<QMdiSubWindow*> OpenSubWindows(QMdiArea* mdi) {
  std::vector<QMdiSubWindow*> open;
  for (QMdiSubWindow* w : mdi->subWindowList())
    if (!w->isMinimized()) open.push_back(w);
  for (QMdiSubWindow* w : open)
    if (w->isMaximized()) w->showNormal();
  return open;
}
// The least size a document window takes: its content's minimum with the
// frame and title bar around it (the sub-window's own minimum follows the
// content only once its layout has run again).
QSize LeastSize(QMdiSubWindow* w) {
  QSize least = w->minimumSize().expandedTo(w->minimumSizeHint());
  if (QWidget* inner = w->widget())
    least = least.expandedTo(inner->minimumSize().expandedTo(inner->minimumSizeHint()) + (w->size() - inner->size()));
  return least;
}
}  // namespace

void MainFrame::Tile(bool horizontally) {
  const std::vector<QMdiSubWindow*> open = OpenSubWindows(mdi_);
  if (open.empty()) return;
  const QSize area = mdi_->viewport()->size();
  const int n = static_cast<int>(open.size());
  // Vertically: columns side by side; horizontally: rows one above another.
  // No window goes below its minimum size, so when the area cannot hold n
  // of them in one line the tiles wrap into a grid (the cells never overlap
  // and stay inside the area while it can hold them).
  QSize least(1, 1);
  for (QMdiSubWindow* w : open) least = least.expandedTo(LeastSize(w));
  int lines = horizontally ? std::clamp(area.height() / least.height(), 1, n) : std::clamp(area.width() / least.width(), 1, n);
  const int across = (n + lines - 1) / lines;
  const int columns = horizontally ? across : lines, rows = horizontally ? lines : across;
  for (int i = 0; i < n; ++i) {
    // Vertically the windows fill a row before the next; horizontally a column.
    const int column = horizontally ? i / rows : i % columns;
    const int row = horizontally ? i % rows : i / columns;
    const QRect cell(QPoint(area.width() * column / columns, area.height() * row / rows),
                     QPoint(area.width() * (column + 1) / columns - 1, area.height() * (row + 1) / rows - 1));
    QMdiSubWindow* w = open[static_cast<size_t>(i)];
    w->setGeometry(cell);
    // A window larger than its cell (the area cannot hold them all) still
    // stays inside the area.
    w->move(std::max(0, std::min(cell.x(), area.width() - w->width())),
            std::max(0, std::min(cell.y(), area.height() - w->height())));
  }
}

void MainFrame::Cascade() {
  const std::vector<QMdiSubWindow*> open = OpenSubWindows(mdi_);
  if (open.empty()) return;
  // Each window one title bar lower and to the right of the one before,
  // all of one size: the area less the steps, so the last stays inside.
  const QSize area = mdi_->viewport()->size();
  QWidget* inner = open.front()->widget();
  const int step = std::max(inner ? open.front()->height() - inner->height() : 0, 20);
  const int n = static_cast<int>(open.size());
  const int fit = std::max(1, std::min((area.width() / 2) / step, (area.height() / 2) / step));  // steps before wrapping
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = open[static_cast<size_t>(i)];
    const int k = i % fit;
    const QSize size = (area - QSize(step * std::min(n - 1, fit - 1), step * std::min(n - 1, fit - 1)))
                           .expandedTo(LeastSize(w));
    w->setGeometry(QRect(QPoint(step * k, step * k), size));
    w->raise();
  }
}

void MainFrame::ArrangeIcons() {
  const int bottom = mdi_->viewport()->height();
  int x = 0;
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (w->isMinimized()) {
      w->move(x, bottom - w->height());
      x += w->width();
    }
}

void MainFrame::PositionMinimizedChildren() {
  const int bottom = mdi_->viewport()->height();
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (w->isMinimized()) w->move(w->x(), bottom - w->height());
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mdi_->viewport()) {
    if (event->type() == QEvent::Resize) PositionMinimizedChildren();
    return false;
  }
  auto* w = qobject_cast<QMdiSubWindow*>(watched);
  if (!w) return false;
  if (event->type() == QEvent::WindowStateChange) {
    QTimer::singleShot(0, this, [this] { DocumentWindowsChanged(); });
  } else if (event->type() == QEvent::Close && WindowCloser()) {
    // The window goes only when its owner's close succeeded; a failure other
    // than a cancel is reported.
    const GuardResult r = GuardedCall(GuardPolicy::kClose, [w] { WindowCloser()(w); });
    if (r.failed) {
      event->ignore();
      return true;
    }
  }
  return false;
}

void MainFrame::InitPlacement() {
  const WindowPositionEntry e = WindowPositionGet(0);
  if (e.valid != 0 && e.width > 0 && e.height > 0) {
    setGeometry(e.left, e.top, e.width, e.height);
    if (e.maximized & 0xFF) setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize s = screen ? screen->size() : QSize(1024, 768);
  const Rect r = DefaultFramePlacement(s.width(), s.height());
  setGeometry(r.x, r.y, r.width, r.height);
}

void MainFrame::SavePlacement() {
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  WindowPositionEntry e;
  e.valid = 1;
  e.left = static_cast<int16_t>(std::clamp(r.x(), -32768, 32767));
  e.top = static_cast<int16_t>(std::clamp(r.y(), -32768, 32767));
  e.width = static_cast<int16_t>(std::clamp(r.width(), 0, 32767));
  e.height = static_cast<int16_t>(std::clamp(r.height(), 0, 32767));
  e.maximized = isMaximized() ? 1 : 0;
  WindowPositionSet(0, e);
}

void MainFrame::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::ActivationChange || !isActiveWindow() || !activateOnReturn_) return;
  // After the focus the activation gives back, which may activate another
  // window of the area.
  QTimer::singleShot(0, this, [this, sub = activateOnReturn_] {
    if (sub && sub->isVisible() && mdi_->activeSubWindow() != sub) mdi_->setActiveSubWindow(sub);
  });
  activateOnReturn_.clear();
}

void MainFrame::closeEvent(QCloseEvent* e) {
  // Long work pumps events through its progress window, a threaded read
  // through its dialog's loop: a close arriving there would end the run
  // under the work, whose windows would appear after every window had
  // closed (and a reader thread would wait for ever on the ended loop).
  // The user stops the work first.
  if (ProgressWorkRunning()) {
    e->ignore();
    return;
  }
  SavePlacement();
  // The frame closes only when quitting succeeded; a failure other than a
  // cancel is reported.
  const GuardResult r = GuardedCall(GuardPolicy::kClose, [] {
    if (Application::Instance()) Application::Instance()->Quit();
  });
  if (r.failed)
    e->ignore();
  else
    e->accept();
}

void MainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* e) {
  QStringList paths;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  e->acceptProposedAction();
  // Opened after the drop has returned, in drop order.
  QTimer::singleShot(0, this, [this, paths] {
    raise();
    activateWindow();
    GuardedCall(GuardPolicy::kLoop, [paths] {
      OpenDroppedFiles(paths, [](const QString& path) {
        if (Application::Instance()) Application::Instance()->OpenFileByPath(path);
      });
    });
  });
}

// ---- the application object ---------------------------------------------------------------

Application::Application() {
  gApp = this;
  InstallEngineSupportRoots();
  frame_ = std::make_unique<MainFrame>();
  keyWatch_ = std::make_unique<SpaceWatch>(&spaceHeld_);
  qApp->installEventFilter(keyWatch_.get());
  focusReturn_ = std::make_unique<FocusReturn>(frame_.get());
  qApp->installEventFilter(focusReturn_.get());
  autosave_ = new QTimer(frame_.get());
  autosave_->setSingleShot(true);
  QObject::connect(autosave_, &QTimer::timeout, [this] {
    GuardedCall(GuardPolicy::kLoop, [this] { AutosaveTimerProc(); });
  });
  frame_->Menu()->SetPerformRoutine([this](const std::string& selector, int element) {
    PerformAction(selector, element);
  });
  frame_->InitPlacement();
  SetFailureNotifier(&MAppNotify);
}

Application::~Application() {
  qApp->removeEventFilter(keyWatch_.get());
  qApp->removeEventFilter(focusReturn_.get());
  SetFailureNotifier(nullptr);
  frame_.reset();
  if (gApp == this) gApp = nullptr;
}

Application* Application::Instance() { return gApp; }
void Application::SetResponderRoutine(ResponderRoutine routine) { Responders() = std::move(routine); }
void Application::SetOpenRoutine(OpenRoutine routine) { Opener() = std::move(routine); }
void Application::SetCommandRoutine(CommandRoutine routine) { AppCommands() = std::move(routine); }
void Application::SetNewDocumentRoutine(NewDocumentRoutine routine) { NewDocumentMaker() = routine; }
void Application::SetAutosaveRoutine(AutosaveRoutine routine) { Autosaver() = std::move(routine); }
void Application::SetDocumentHooks(DocumentHooks hooks) { Documents() = std::move(hooks); }
void Application::SetIdleRoutine(IdleRoutine routine) { IdleWork() = std::move(routine); }

uint16_t Application::Modifiers() const {
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  uint16_t bits = 0;
  if (m & Qt::ShiftModifier) bits |= 0x01;
  if (m & Qt::AltModifier) bits |= 0x02;
  if (spaceHeld_) bits |= 0x08;
  if (m & Qt::ControlModifier) bits |= 0x10;
  if (gCapsLockOn) bits |= 0x20;
  return bits;
}
void Application::SetWindowCloseRoutine(WindowCloseRoutine routine) { WindowCloser() = std::move(routine); }

int Application::AutosaveInterval() const {
  const uint8_t* record = PrefGetPtr(kAutosaveRecord);
  if (!record || record[kAutosaveFlagOffset] == 0) return kAutosaveOff;
  int32_t minutes = 0;
  std::memcpy(&minutes, record + kAutosaveMinutesOffset, 4);
  // Minutes that overflow the timer's range wait as long as it allows.
  const int64_t ms = static_cast<int64_t>(std::max(minutes, 0)) * 60000;
  return static_cast<int>(std::min<int64_t>(ms, kAutosaveOff));
}

void Application::AutosaveTimerArm() { autosave_->start(AutosaveInterval()); }

void Application::AutosaveTimerProc() {
  // Never inside a progress pump, a dialog or a nested loop: the next idle
  // of the main loop does it.
  if (ProgressWorkRunning() || QApplication::activeModalWidget() || !modal_.empty() ||
      QThread::currentThread()->loopLevel() > 1) {
    autosavePending_ = true;
    return;
  }
  autosavePending_ = false;
  const uint8_t* record = PrefGetPtr(kAutosaveRecord);
  if (record && record[kAutosaveFlagOffset] != 0 && Autosaver()) Autosaver()();
  AutosaveTimerArm();
}

void Application::DispatchCommand(uint32_t command) {
  const int id = static_cast<int>(command & 0xFFFF);
  if (id >= kWindowListFirst && id <= kWindowListLast && (command >> 16) == 0) {
    const QList<QMdiSubWindow*> windows = frame_->Mdi()->subWindowList();
    const int index = id - kWindowListFirst;
    if (index < windows.size()) frame_->Mdi()->setActiveSubWindow(windows[index]);
    return;
  }
  if (MMenu* menu = ActiveMenu()) menu->Execute(command);
  if (MMenu* menu = ActiveMenu()) menu->Update();
}

bool Application::PerformAction(const std::string& selector, int element) {
  struct Depth {
    explicit Depth(int* d) : depth(d) { ++*depth; }
    ~Depth() { --*depth; }
    int* depth;
  } running(&commandDepth_);
  performed_.push_back(selector);
  if (Responders() && Responders()(selector, element)) return true;
  if (AppCommands() && AppCommands()(selector, element)) return true;
  QMdiArea* mdi = frame_->Mdi();
  if (selector == "DoNewDoc" && NewDocumentMaker()) {
    NewDocumentMaker()();
  } else if (selector == "DoNewDoc") {
    static int untitled = 0;
    frame_->NewDocumentWindow(QString("Untitled-%1").arg(++untitled));
  } else if (selector == "DoOpenFont") {
    const QStringList paths = QFileDialog::getOpenFileNames(frame_.get(), "Open");
    OpenPaths(paths);
  } else if (selector == "DoCascade") {
    frame_->Cascade();
  } else if (selector == "DoTileHorizontally" || selector == "DoTileVertically") {
    frame_->Tile(selector == "DoTileHorizontally");
  } else if (selector == "DoIconArrange") {
    frame_->ArrangeIcons();
  } else if (selector == "MWinClose") {
    if (QMdiSubWindow* w = mdi->activeSubWindow()) w->close();
  } else if (selector == "MAppQuit") {
    frame_->close();
  } else if (selector == "DoWindowList") {
    if (MMenu* menu = ActiveMenu()) MenuWinActivate(*menu);
  } else if (selector == "DoAbout") {
    // A modal wait: the box stays until a click, a key or its close.
    ShowAboutBox(0);
  } else {
    return false;
  }
  return true;
}

void Application::OpenFileByPath(const QString& path) {
  opened_.push_back(path);
  if (Opener()) {
    Opener()(path);
    return;
  }
  frame_->NewDocumentWindow(QFileInfo(path).fileName());
}

void Application::OpenPaths(const QStringList& paths) {
  for (const QString& path : paths)
    GuardedCall(GuardPolicy::kLoop, [&] { OpenFileByPath(path); });
  frame_->raise();
  frame_->activateWindow();
  if (frame_->isMinimized()) frame_->showNormal();
}

void Application::Quit() {
  const int dirty = Documents().dirtyCount ? Documents().dirtyCount() : 0;
  if (dirty > 1) {
    const std::string review = "Review Changes...", discard = "Discard Changes";
    const std::string explanation = "If you don't review your documents, all your changes will be lost.";
    const int answer = AlertShow(0x24, &review, nullptr, &discard,
                                 "You have %@ Kipwriter documents with unsaved changes. Do you want to review "
                                 "these changes before quitting?",
                                 &explanation, {dirty});
    if (answer == kAlertIdCancel) RaiseFailure(0, 0);  // nothing closes, the run goes on
    if (answer == kAlertIdNo && Documents().discardAll) Documents().discardAll();
  }
  // Each window would ask as it closes, but a Cancel there would leave the
  // windows closed before it closed: every question comes first.
  if (Documents().reviewAll) Documents().reviewAll();
  // Every document window closes first; one that refuses keeps the run going.
  // A closed window is hidden at once but deleted later: the deletions run
  // now, before the run ends (a window left to the frame's own destruction
  // would not free its document).  Only one still shown refused to close.
  frame_->Mdi()->closeAllSubWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QMdiSubWindow* w : frame_->Mdi()->subWindowList())
    if (!w->isHidden()) RaiseFailure(0, 0);
  quitting_ = true;
  if (runLevel_ > 0) --runLevel_;
  // The run ends from the loop itself, where the closed windows' deferred
  // deletions (posted inside this call) are sure to run first.  exit, not
  // quit: quit first offers every top-level window a close, and a palette
  // that only hides on close would cancel the quit the user chose.
  QTimer::singleShot(0, qApp, [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::exit(0);
  });
}

void Application::Idle() {
  // No autosave or other work inside progress pumps or nested loops.
  if (ProgressWorkRunning()) return;
  ++idleCount_;
  if (autosavePending_) AutosaveTimerProc();
  const uint16_t modifiers = Modifiers();
  const bool changed = modifiers != lastModifiers_;
  lastModifiers_ = modifiers;
  if (IdleWork()) IdleWork()(modifiers, changed);
  if (MMenu* menu = ActiveMenu()) {
    MenuUpdateWindowList(*menu);
    menu->Update();
  }
}

int Application::Run() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  QThread* ui = QThread::currentThread();
  auto connection = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this, ui] {
    if (QThread::currentThread() == ui && ui->loopLevel() == 1)
      GuardedCall(GuardPolicy::kLoop, [this] { Idle(); });
  });
  ++runLevel_;
  AutosaveTimerArm();
  const int status = QApplication::exec();
  autosave_->stop();
  QObject::disconnect(connection);
  return status;
}

int Application::RunModalFor(QWidget* window) {
  QEventLoop loop;
  modal_.push_back(&loop);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  QObject::connect(window, &QObject::destroyed, &loop, [&loop] { loop.exit(0); });
  const int code = loop.exec();
  modal_.erase(std::find(modal_.begin(), modal_.end(), &loop));
  return code;
}

void Application::StopModal(int code) {
  if (!modal_.empty()) modal_.back()->exit(code);
}

void MAppNotify(int16_t code, int32_t value) {
  // The progress window and the log close first, whatever the code.
  ProgressEnd();
  CloseTempStreams();
  if (IsMemoryErrorCode(code)) {
    MemoryRelief& relief = Relief();
    if (relief.freeMemory) relief.freeMemory();
    if (relief.undoInUse && relief.undoInUse()) {
      const int answer = AlertAskCustom(
          0x20, "Not enough memory to perform an operation",
          "Kipwriter is running very low on memory, so the current operation was canceled. Would you like to "
          "throw away undo's to free up memory?",
          "Dismiss", "Cancel");
      if (answer == kAlertIdYes) {
        if (relief.freeUndos) relief.freeUndos();
        if (relief.freeMemory) relief.freeMemory();
      }
      return;
    }
  }
  if (!LoopReportsCode(code)) return;
  try {
    FailFrame frame;
    ReportError(code, value);
  } catch (...) {
  }
}

}  // namespace kip
