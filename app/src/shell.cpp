// The application shell: frame, application object, placement, start-up.
#include "kip/app/shell.h"

#include <QAbstractEventDispatcher>
#include <QAction>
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
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/frame_handle.h"
#include "kip/app/guarded_call.h"
#include "kip/app/log_file.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/app/single_instance.h"
#include "kip/platform/number_date_text.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/runtime_classes.h"

namespace kip {
namespace {

constexpr int kWindowListFirst = 1500;
constexpr int kWindowPositionsRecord = 66;
Application* gApp = nullptr;

Application::ResponderRoutine& Responders() {
  static Application::ResponderRoutine routine;
  return routine;
}
Application::OpenRoutine& Opener() {
  static Application::OpenRoutine routine;
  return routine;
}

struct Initializer {
  int order;
  const char* name;
  ClassInitializer fn;
};
std::vector<Initializer>& Initializers() {
  static std::vector<Initializer> list;
  return list;
}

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

// ---- start-up registrations ---------------------------------------------------------------

void RegisterClassInitializer(int order, const char* name, ClassInitializer fn) {
  for (const Initializer& i : Initializers())
    if (std::strcmp(i.name, name) == 0) return;
  Initializers().push_back({order, name, fn});
}

std::vector<std::string> InitClasses() {
  std::stable_sort(Initializers().begin(), Initializers().end(),
                   [](const Initializer& a, const Initializer& b) { return a.order < b.order; });
  std::vector<std::string> ran;
  for (const Initializer& i : Initializers()) {
    i.fn();
    ran.emplace_back(i.name);
  }
  return ran;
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

// ---- the frame ---------------------------------------------------------------------------

MainFrame::MainFrame() : mdi_(new QMdiArea(this)) {
  setWindowTitle("Kipwriter");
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
  if (windowMenu_) connect(windowMenu_, &QMenu::aboutToShow, this, [this] { RebuildWindowList(); });
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { RebuildWindowList(); });
  for (const Accelerator& acc : AcceleratorTable()) {
    auto* sc = new QShortcut(QKeySequence::fromString(acc.keys, QKeySequence::PortableText), this);
    sc->setContext(Qt::ApplicationShortcut);
    const int id = acc.command;
    connect(sc, &QShortcut::activated, this, [this, id] {
      const uint32_t command = menu_->CommandForIdentifier(id);
      GuardedCall(GuardPolicy::kLoop, [command] {
        if (Application::Instance()) Application::Instance()->DispatchCommand(command);
      });
    });
    shortcuts_.push_back(sc);
  }
  menu_->BecomeActive();
  SetMainFrameWidget(this);
}

MainFrame::~MainFrame() {
  // The document windows go after this destructor: their signals must not
  // reach the half-destroyed frame.
  QObject::disconnect(mdi_, nullptr, this, nullptr);
  for (QMdiSubWindow* w : mdi_->subWindowList()) QObject::disconnect(w, nullptr, this, nullptr);
  if (ActiveMenu() == menu_.get()) menu_->SetPerformRoutine(nullptr);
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
  connect(w, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { RebuildWindowList(); }); });
  RebuildWindowList();
  return w;
}

void MainFrame::RebuildWindowList() {
  if (!windowMenu_) return;
  for (QAction* a : windowList_) {
    windowMenu_->removeAction(a);
    delete a;
  }
  windowList_.clear();
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  if (windows.isEmpty()) return;
  windowList_.push_back(windowMenu_->addSeparator());
  int i = 0;
  for (QMdiSubWindow* w : windows) {
    QAction* a = windowMenu_->addAction(QString("&%1 %2").arg(i + 1).arg(w->windowTitle()));
    a->setProperty("kipWindow", kWindowListFirst + i);
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    windowList_.push_back(a);
    ++i;
  }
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

void MainFrame::closeEvent(QCloseEvent* e) {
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
  QTimer::singleShot(0, this, [paths] {
    if (Application::Instance()) Application::Instance()->OpenPaths(paths);
  });
}

// ---- the application object ---------------------------------------------------------------

Application::Application() {
  gApp = this;
  frame_ = std::make_unique<MainFrame>();
  frame_->Menu()->SetPerformRoutine([this](const std::string& selector, int element) {
    PerformAction(selector, element);
  });
  frame_->InitPlacement();
  SetFailureNotifier(&MAppNotify);
}

Application::~Application() {
  SetFailureNotifier(nullptr);
  frame_.reset();
  if (gApp == this) gApp = nullptr;
}

Application* Application::Instance() { return gApp; }
void Application::SetResponderRoutine(ResponderRoutine routine) { Responders() = std::move(routine); }
void Application::SetOpenRoutine(OpenRoutine routine) { Opener() = std::move(routine); }

void Application::DispatchCommand(uint32_t command) {
  const int id = static_cast<int>(command & 0xFFFF);
  if (id >= kWindowListFirst) {
    const QList<QMdiSubWindow*> windows = frame_->Mdi()->subWindowList();
    const int index = id - kWindowListFirst;
    if (index < windows.size()) frame_->Mdi()->setActiveSubWindow(windows[index]);
    return;
  }
  if (MMenu* menu = ActiveMenu()) menu->Execute(command);
  if (MMenu* menu = ActiveMenu()) menu->Update();
}

bool Application::PerformAction(const std::string& selector, int element) {
  performed_.push_back(selector);
  if (Responders() && Responders()(selector, element)) return true;
  QMdiArea* mdi = frame_->Mdi();
  if (selector == "DoNewDoc") {
    static int untitled = 0;
    frame_->NewDocumentWindow(QString("Untitled-%1").arg(++untitled));
  } else if (selector == "DoOpenFont") {
    const QStringList paths = QFileDialog::getOpenFileNames(frame_.get(), "Open");
    OpenPaths(paths);
  } else if (selector == "DoCascade") {
    mdi->cascadeSubWindows();
  } else if (selector == "DoTileHorizontally" || selector == "DoTileVertically") {
    mdi->tileSubWindows();
  } else if (selector == "DoIconArrange") {
  } else if (selector == "MWinClose") {
    if (QMdiSubWindow* w = mdi->activeSubWindow()) w->close();
  } else if (selector == "MAppQuit") {
    frame_->close();
  } else if (selector == "DoAbout") {
    // The splash as the about box: it closes on a click or after 3 s.
    auto* about = new QSplashScreen(DrawSplash());
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    QTimer::singleShot(3000, about, &QWidget::close);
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
  // Every document window closes first; one that refuses keeps the run going.
  frame_->Mdi()->closeAllSubWindows();
  if (!frame_->Mdi()->subWindowList().isEmpty()) RaiseFailure(0, 0);
  quitting_ = true;
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void Application::Idle() {
  // No autosave or other work inside progress pumps or nested loops.
  if (ProgressIsOpen()) return;
  ++idleCount_;
  if (MMenu* menu = ActiveMenu()) menu->Update();
}

int Application::Run() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  QThread* ui = QThread::currentThread();
  auto connection = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this, ui] {
    if (QThread::currentThread() == ui && ui->loopLevel() == 1)
      GuardedCall(GuardPolicy::kLoop, [this] { Idle(); });
  });
  const int status = QApplication::exec();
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
  if (!LoopReportsCode(code)) return;
  try {
    FailFrame frame;
    ReportError(code, value);
  } catch (...) {
  }
}

}  // namespace kip
