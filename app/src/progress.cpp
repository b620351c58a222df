// The progress window and the threaded progress dialog.
#include "kip/app/progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <cmath>

#include "kip/app/frame_handle.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Shows the progress of long work in a window with a bar, a message and Stop, in two ways.
// Unthreaded work shares one global state between ProgressBegin and ProgressEnd; its step reports
// also run pending events, show the window once the work has lasted long enough, and turn a
// pressed Stop into a failure that unwinds the caller. Threaded work writes to a locked
// ProgressModel through ProgressThread, which posts refresh methods to a ProgressController
// running the dialog in a nested event loop until Finish arrives. Either way Stop only sets a
// flag, which later code has to look at.
constexpr int kTextUnits = 259;  // texts are cut to this many UTF-16 units

// An empty function here means the steady clock; SetProgressClock puts another source in its
// place.
ProgressClock& Clock() {
  static ProgressClock clock;
  return clock;
}

int64_t NowMs() {
  if (Clock()) return Clock()();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString Cut(const std::string& text) {
  QString s = QString::fromUtf8(text);
  // The limit must not split a surrogate pair. With 300 units and a high surrogate at index 258,
  // the text is cut to 258 units, otherwise to 259.
  if (s.size() > kTextUnits) s.truncate(s[kTextUnits - 1].isHighSurrogate() ? kTextUnits - 1 : kTextUnits);
  return s;
}

// The window of dialog 146: a bar, a message line and Stop.  Stop, Ctrl+C
// and closing the window all ask to stop.
class PleaseWait : public QDialog {
 public:
  explicit PleaseWait(QWidget* parent, std::function<void()> onStop)
      : QDialog(parent), onStop_(std::move(onStop)) {
    setWindowTitle(tr("Please Wait"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    bar = new QProgressBar(this);
    bar->setTextVisible(false);
    message = new QLabel(this);
    stop = new QPushButton(QStringLiteral("Stop  Ctrl+C"), this);
    layout->addWidget(bar);
    layout->addWidget(message);
    layout->addWidget(stop, 0, Qt::AlignRight);
    // The callback should do no more than set a flag: it runs inside Qt's event delivery, through
    // which an exception must not travel. Pump raises the failure later, outside the handler.
    connect(stop, &QPushButton::clicked, [this] { onStop_(); });
    setMinimumWidth(360);
  }
  QProgressBar* bar;
  QLabel* message;
  QPushButton* stop;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_C && (e->modifiers() & Qt::ControlModifier)) {
      onStop_();
      return;
    }
    // QDialog would answer Escape with reject(), which hides the dialog while the work goes on.
    if (e->key() == Qt::Key_Escape) return;  // only Stop ends the work
    QDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps the window open until the code that made it deletes it, so a close
    // request acts just like Stop.
    e->ignore();
    onStop_();
  }

 private:
  std::function<void()> onStop_;
};

// The whole state of unthreaded progress, copied as one value by push and pop. Index 0 is the bar
// that is drawn; the numbers at index 1 are only kept for callers to read back.
struct ProgressState {
  // A QPointer turns null when the window is destroyed, even by its parent, so the null checks in
  // these functions also cover a window that went away during event handling.
  QPointer<PleaseWait> window;
  int32_t max[2] = {0, 0};
  int32_t value[2] = {0, 0};
  double fraction[2] = {0, 0};
  int64_t beginTick = 0;
  int32_t mode = 1;
  // Tells that the window was shown once since ProgressBegin. Hiding the window leaves it set, so
  // ShowGate does not bring a hidden window back.
  bool shown = false;
  // Set by the window's callback, read by Pump and cleared by ProgressBegin.
  bool cancel = false;
  bool frameWasEnabled = true;
};

ProgressState gState;
ProgressState gSaved[4];
int16_t gDepth = 0;
int64_t gLastPumpMs = 0;
bool gPumped = false;  // gLastPumpMs holds a time
// Threaded work's dialogs whose loops run now (nested when one work starts
// another from inside the loop).
int gThreadedDialogs = 0;

void SetRange(int lo, int hi) {
  if (gState.window) gState.window->bar->setRange(lo, hi);
}
// A busy indicator (an empty range) has no position to show, and Qt
// repaints such a bar at once on every change of value: a long run that
// advances it once per step would spend its time painting.
void SetPosition(int pos) {
  if (!gState.window) return;
  QProgressBar* bar = gState.window->bar;
  // Also covers a range such as 0 to 0 that comes from a maximum of 0, not just marquee mode.
  if (bar->maximum() <= bar->minimum()) return;
  bar->setValue(pos);
}

void ApplyMode() {
  if (!gState.window) return;
  if (gState.mode == kProgressMarquee) {
    // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator.
    gState.window->bar->setRange(0, 0);  // a busy indicator
  } else {
    SetRange(0, gState.max[0]);
    SetPosition(gState.value[0]);
  }
}

// Work that ends before kProgressShowTicks have passed shows no window unless the caller asks for
// it. There is no timer: the wait is checked only when a progress call comes in, so work that
// reports nothing stays unseen.
void ShowGate() {
  if (!gState.shown && gState.window && ProgressTicks() - gState.beginTick >= kProgressShowTicks)
    ProgressShowWindow();
}

// Runs pending events (at most every 16 ms), then honours Stop.  A failure
// on the way closes the window and passes on unchanged.
void Pump() {
  if (!gState.window) return;
  try {
    const int64_t now = NowMs();
    // The first call has no earlier time to compare with, and a clock that went back would
    // otherwise block event handling until it caught up again.
    if (!gPumped || now - gLastPumpMs >= kProgressPumpMs || now < gLastPumpMs) {
      gPumped = true;
      // The time is stored before the events run, so a progress call made from an event handler
      // finds a fresh time and does not at once start handling events again.
      gLastPumpMs = now;
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Checked even when no events were run this time, since the flag may have been set earlier by
    // another event loop.
    if (gState.cancel) RaiseFailure(0, 0x10000);
  } catch (const Failure&) {
    // The window must go before the failure leaves, because the unwinding caller may not reach its
    // own ProgressEnd.
    ProgressEnd();
    throw;
  }
}

// Shared by set, advance and the plain cancel check. An advance by 0 changes no value but still
// runs Pump and ShowGate, which is what ProgressCheckCancel relies on.
void Update(int bar, bool set, int32_t v) {
  if (!gState.window) return;
  if (bar < 0 || bar > 1) return;
  // Read before the lines below clear it: ProgressSetFraction leaves the bar on a range 1000 times
  // as large, which has to be set back before a whole-step position is drawn.
  const bool hadFraction = gState.fraction[0] > 0;
  if (set) {
    gState.value[bar] = v;
    gState.fraction[bar] = 0;
  } else if (v != 0) {
    gState.value[bar] += v;
    gState.fraction[bar] = 0;
  }
  // Events run here may close the window, so what follows goes through helpers that test the
  // window again. A pressed Stop leaves this function by exception, with the value already
  // counted.
  Pump();
  if (gState.mode != kProgressMarquee) {
    if (hadFraction) SetRange(0, gState.max[0]);
    SetPosition(gState.value[0]);
  }
  ShowGate();
}

}  // namespace

void SetProgressClock(ProgressClock clock) {
  Clock() = std::move(clock);
  // Times from the old and the new clock cannot be compared, so the next Pump starts afresh.
  gPumped = false;
}

// Time in sixtieths of a second: 500 ms gives 30 ticks. The product is formed before the division,
// so fractions of a second are not lost.
int64_t ProgressTicks() { return NowMs() * 60 / 1000; }

void ProgressBegin(int dialogId, int32_t mode, int32_t max0, int32_t aux, int32_t max1,
                   bool showAtOnce, int flag) {
  (void)dialogId;
  (void)aux;
  (void)flag;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::setOverrideCursor(Qt::WaitCursor);
  // A window that is already open is reused, and the assignments below restart its state.
  // Otherwise a new one is made, which stays hidden until showAtOnce or ShowGate shows it.
  if (gState.window) {
    ProgressSetMax(0, max0, true);
    ProgressSetMax(1, max1, true);
  } else {
    // Widgets cannot be created without a QApplication, so a program running without one fails
    // here.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) RaiseFailure(kFailNoMemory, 0);
    // The callback writes to the global state instead of a captured copy, so it stays valid when
    // push and pop replace the contents of that state.
    gState.window = new PleaseWait(MainFrameWidget(), [] { gState.cancel = true; });
  }
  gState.beginTick = ProgressTicks();
  gState.cancel = false;
  gState.shown = false;
  gState.mode = mode;
  gState.max[0] = max0;
  gState.max[1] = max1;
  gState.value[0] = gState.value[1] = 0;
  gState.fraction[0] = gState.fraction[1] = 0;
  // Has to follow the new mode, maximum and value, which it reads to set up the bar.
  ApplyMode();
  if (showAtOnce) {
    if (!gState.window->isVisible())
      gState.frameWasEnabled = MainFrameWidget() ? MainFrameWidget()->isEnabled() : true;
    gState.window->show();
    gState.shown = true;
  }
  ShowGate();
}

// Sets a new maximum and starts that bar again from 0. Returns false, changing nothing, without a
// window or for a bar other than 0 and 1.
bool ProgressSetMax(int bar, int32_t maximum, bool reset) {
  (void)reset;  // the value is cleared right after: nothing visible
  if (!gState.window || bar < 0 || bar > 1) return false;
  gState.max[bar] = maximum;
  gState.value[bar] = 0;
  gState.fraction[bar] = 0;
  ShowGate();
  ApplyMode();
  return true;
}

void ProgressSetValue(int bar, int32_t value) { Update(bar, true, value); }
void ProgressAdvance(int bar, int32_t step) { Update(bar, false, step); }
void ProgressCheckCancel() { Update(0, false, 0); }

void ProgressSetFraction(int bar, double done, double total) {
  if (!gState.window || bar < 0 || bar > 1) return;
  // A total of 0 counts as finished, so 0 of 0 gives 1. Negative or undefined quotients become 0
  // and larger ones 1: 15 of 10 also gives 1.
  double f = total == 0 ? 1 : done / total;
  if (std::isnan(f) || f < 0) f = 0;
  if (f > 1) f = 1;
  gState.fraction[bar] = f;
  ShowGate();
  Pump();
  // Bar 0's value plus the done share of one further step; the range is
  // kept within int by scaling to 1000 parts a step.
  const double scale = 1000;
  // With a maximum of 10, a value of 3 and a fraction of 0.25, the range becomes 0 to 10000 and
  // the position 3250. The cap of 2.0e9 is reached at 2,000,000 steps and keeps the conversion to
  // int defined.
  SetRange(0, static_cast<int>(std::min(2.0e9, gState.max[0] * scale)));
  SetPosition(static_cast<int>(std::min(2.0e9, gState.value[0] * scale + f * scale)));
}

void ProgressSetText(const std::string& text) {
  if (gState.window) gState.window->message->setText(Cut(text));
}
void ProgressSetLocText(const std::string& key) {
  const std::string text = TextConventions().LocString("Localizable", key);
  // A lookup that yields nothing leaves the previous message standing, whereas ProgressSetText
  // itself accepts an empty text and clears the line.
  if (!text.empty()) ProgressSetText(text);
}
void ProgressSetTitle(const std::string& text) {
  if (gState.window && !text.empty()) gState.window->setWindowTitle(Cut(text));
}
void ProgressSetLocTitle(const std::string& key) {
  ProgressSetTitle(TextConventions().LocString("Localizable", key));
}
std::string ProgressGetText() {
  return gState.window ? gState.window->message->text().toStdString() : std::string();
}
bool ProgressIsOpen() { return !gState.window.isNull(); }
bool ProgressWorkRunning() { return ProgressIsOpen() || gThreadedDialogs > 0; }

// Returns the depth before the call. There is room for four states; at depth 4 nothing is stored,
// so callers must not nest deeper if their pops are to match.
int ProgressPushState() {
  const int before = gDepth;
  if (gDepth < 4) gSaved[gDepth++] = gState;
  return before;
}

void ProgressPopState() {
  if (gDepth <= 0) return;
  // Brings back the numbers, flags and window pointer together. The bar is not redrawn here; the
  // next update does that.
  gState = gSaved[--gDepth];
  ShowGate();
}

void ProgressEnd() {
  // Saved states may refer to the window deleted below, so they are dropped and a later pop does
  // nothing.
  gDepth = 0;
  if (gState.window) {
    // The beep marks the end only of work whose window was shown; short work ends silently.
    if (gState.shown) {
      QApplication::beep();
      ProgressHideWindow();
      gState.shown = false;
    }
    // Deleted at once, so ProgressEnd must not be called from one of the window's own handlers.
    // Without a window the function only deals with the cursor, which makes an extra call
    // possible.
    delete gState.window.data();
  }
  gState.window = nullptr;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::overrideCursor())
    QApplication::restoreOverrideCursor();
}

void ProgressShowWindow() {
  if (!gState.window) return;
  if (!gState.window->isVisible())
    gState.frameWasEnabled = MainFrameWidget() ? MainFrameWidget()->isEnabled() : true;
  // Application-modal: the frame takes no input while the window shows.
  gState.window->show();
  gState.shown = true;
}

void ProgressHideWindow() {
  if (!gState.window) return;
  gState.window->hide();
}

// Needs both tests, since the shown flag stays set after ProgressHideWindow.
bool ProgressIsShown() { return gState.window && gState.shown && gState.window->isVisible(); }
int32_t ProgressValue(int bar) { return bar == 0 || bar == 1 ? gState.value[bar] : 0; }
int32_t ProgressMaximum(int bar) { return bar == 0 || bar == 1 ? gState.max[bar] : 0; }
int ProgressBarMaximum() { return gState.window ? gState.window->bar->maximum() : 0; }
int ProgressBarPosition() { return gState.window ? gState.window->bar->value() : 0; }
QDialog* ProgressDialog() { return gState.window.data(); }

void AppProgressService::ProgressSetMax(int bar, int32_t maximum, bool reset) {
  // The kip:: prefix is needed here and in the methods below: without it the name would find the
  // member itself and recurse without end.
  kip::ProgressSetMax(bar, maximum, reset);
}
void AppProgressService::ProgressSetValue(int bar, int32_t value) { kip::ProgressSetValue(bar, value); }
void AppProgressService::ProgressAdvance(int bar, int32_t steps) { kip::ProgressAdvance(bar, steps); }
void AppProgressService::ProgressCheckCancel() { kip::ProgressCheckCancel(); }
bool AppProgressService::ProgressIsOpen() { return kip::ProgressIsOpen(); }
std::string AppProgressService::ProgressGetText() { return kip::ProgressGetText(); }
void AppProgressService::ProgressSetText(const std::string& text) { kip::ProgressSetText(text); }
void AppProgressService::ProgressSetLocText(const std::string& key) { kip::ProgressSetLocText(key); }
void AppProgressService::ProgressPushState() { kip::ProgressPushState(); }
void AppProgressService::ProgressPopState() { kip::ProgressPopState(); }
void AppProgressService::ProgressBegin(int dialog, int32_t maximum) {
  kip::ProgressBegin(dialog, 0, maximum, 0, 0, false);
}
void AppProgressService::ProgressEnd() { kip::ProgressEnd(); }

AppProgressService& AppProgress() {
  static AppProgressService* service = new AppProgressService;  // lives until exit
  return *service;
}

// ---- ProgressModel --------------------------------------------------------------

#define KIP_LOCKED std::lock_guard lock(m_)

// The setters return whether the dialog needs a refresh. A new minimum above the maximum is
// refused, so the order matters when a range moves: from 0..100 to 200..300 the maximum must be
// set first, because 200 is above 100.
bool ProgressModel::SetMinimum(double x) {
  KIP_LOCKED;
  if (x == min_ || x > max_) return false;
  min_ = x;
  return !indeterminate_;
}
bool ProgressModel::SetMaximum(double x) {
  KIP_LOCKED;
  if (x == max_ || x < min_) return false;
  max_ = x;
  return !indeterminate_;
}
bool ProgressModel::SetValue(double x) {
  KIP_LOCKED;
  // A value outside the range is refused, not clamped: with 0..100, setting 120 keeps the old
  // value.
  if (x == value_ || x < min_ || x > max_) return false;
  value_ = x;
  // While the bar is indeterminate the number is stored but needs no refresh; UpdateStyle reads it
  // once the bar becomes determinate.
  return !indeterminate_;
}
namespace {
template <typename T>
bool Change(T& field, const T& v) {
  if (field == v) return false;
  field = v;
  return true;
}
}  // namespace
bool ProgressModel::SetIndeterminate(bool on) { KIP_LOCKED; return Change(indeterminate_, on); }
bool ProgressModel::SetEnabled(bool on) { KIP_LOCKED; return Change(enabled_, on); }
bool ProgressModel::SetVisible(bool on) { KIP_LOCKED; return Change(visible_, on); }
bool ProgressModel::SetCancelled(bool on) { KIP_LOCKED; return Change(cancelled_, on); }
bool ProgressModel::SetTitle(const std::string& t) { KIP_LOCKED; return Change(title_, t); }
bool ProgressModel::SetMessage(const std::string& t) { KIP_LOCKED; return Change(message_, t); }
double ProgressModel::Minimum() const { KIP_LOCKED; return min_; }
double ProgressModel::Maximum() const { KIP_LOCKED; return max_; }
double ProgressModel::Value() const { KIP_LOCKED; return value_; }
bool ProgressModel::IsIndeterminate() const { KIP_LOCKED; return indeterminate_; }
bool ProgressModel::IsEnabled() const { KIP_LOCKED; return enabled_; }
bool ProgressModel::IsVisible() const { KIP_LOCKED; return visible_; }
bool ProgressModel::IsCancelled() const { KIP_LOCKED; return cancelled_; }
// Returns a copy made under the lock, so the caller can use the text while another thread sets a
// new one.
std::string ProgressModel::Title() const { KIP_LOCKED; return title_; }
std::string ProgressModel::Message() const { KIP_LOCKED; return message_; }
#undef KIP_LOCKED

// ---- ProgressController -------------------------------------------------------------

namespace Utils {

struct ProgressController::Impl {
  // Not owned; the model must outlive the controller's use of it.
  ProgressModel* model;
  QPointer<PleaseWait> dialog;
  // Points to a local of RunDialog and is null outside its loop.
  QEventLoop* loop = nullptr;
  // Is not set back, so after Quit a further RunDialog on the same controller returns at once.
  bool quit = false;
  std::atomic<bool> open{false};  // read by the worker
};

ProgressController::ProgressController(ProgressModel* model) : impl_(std::make_unique<Impl>()) {
  impl_->model = model;
}
ProgressController::~ProgressController() { delete impl_->dialog.data(); }

namespace {
// Converting a double outside int's range is undefined, so 3.0e9 becomes 2000000000 and NaN
// becomes 0.
int Clamp(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::max(-2.0e9, std::min(2.0e9, v)));
}
}  // namespace

// The update methods take no values but read the model when they run, so a late one shows the
// newest state. Before the dialog exists they do nothing; RunDialog catches up.
void ProgressController::UpdateRange() {
  if (!impl_->dialog || impl_->model->IsIndeterminate()) return;
  impl_->dialog->bar->setRange(Clamp(impl_->model->Minimum()), Clamp(impl_->model->Maximum()));
}
void ProgressController::UpdatePosition() {
  if (!impl_->dialog || impl_->model->IsIndeterminate()) return;
  impl_->dialog->bar->setValue(Clamp(impl_->model->Value()));
}
void ProgressController::UpdateStyle() {
  if (!impl_->dialog) return;
  if (impl_->model->IsIndeterminate()) {
    impl_->dialog->bar->setRange(0, 0);
  } else {
    UpdateRange();
    UpdatePosition();
  }
}
void ProgressController::UpdateEnabled() {
  if (impl_->dialog) impl_->dialog->setEnabled(impl_->model->IsEnabled());
}
void ProgressController::UpdateVisibility() {
  if (impl_->dialog) impl_->dialog->setVisible(impl_->model->IsVisible());
}
void ProgressController::UpdateTitle() {
  const std::string title = impl_->model->Title();
  // An empty title keeps the one the window already has.
  if (impl_->dialog && !title.empty()) impl_->dialog->setWindowTitle(Cut(title));
}
void ProgressController::UpdateMessage() {
  if (impl_->dialog) impl_->dialog->message->setText(Cut(impl_->model->Message()));
}
void ProgressController::Quit() {
  // The flag comes first because quitting a loop has no effect before exec() starts. It lets
  // RunDialog return early when the work ends before the loop runs.
  impl_->quit = true;
  if (impl_->loop) impl_->loop->quit();
}
bool ProgressController::IsOpen() const { return impl_->open.load(); }
QDialog* ProgressController::Dialog() const { return impl_->dialog.data(); }

void ProgressController::RunDialog(QWidget* parent) {
  if (impl_->quit) return;
  ProgressModel* model = impl_->model;
  // Stop only marks the model. The dialog stays open until the worker notices, ends its work and
  // calls Finish.
  impl_->dialog = new PleaseWait(parent, [model] { model->SetCancelled(true); });
  UpdateRange();
  UpdateRange();
  UpdatePosition();
  UpdateStyle();
  UpdateEnabled();
  UpdateTitle();
  UpdateMessage();
  impl_->dialog->show();
  impl_->open.store(true);
  QEventLoop loop;
  impl_->loop = &loop;
  // Counts through a destructor, so the number falls again even when the event loop is left by an
  // exception.
  struct Running {
    Running() { ++gThreadedDialogs; }
    ~Running() { --gThreadedDialogs; }
  } running;
  if (!impl_->quit) loop.exec();
  // Cleared before the local loop dies, so a later Quit does not reach a dead object.
  impl_->loop = nullptr;
  impl_->open.store(false);
  delete impl_->dialog.data();
}

ProgressThread::ProgressThread(ProgressModel* model, ProgressController* controller)
    : model_(model), controller_(controller) {
  centre_.SetTarget(controller);
}

ProgressThread::~ProgressThread() {
  // Comes before the target is cleared, since a worker still running could post to the controller.
  Terminate();
  centre_.SetTarget(nullptr);
}

void ProgressThread::PostUpdate(void (ProgressController::*method)()) {
  centre_.SetMethod(method);
  centre_.Post();
}

void ProgressThread::SetMinimum(double x) {
  // Like the setters below, changes the model first and posts only when that reports a visible
  // change, so repeated equal values cost no message.
  if (model_->SetMinimum(x)) PostUpdate(&ProgressController::UpdateRange);
}
void ProgressThread::SetMaximum(double x) {
  if (model_->SetMaximum(x)) PostUpdate(&ProgressController::UpdateRange);
}
void ProgressThread::SetValue(double x) {
  if (model_->SetValue(x)) PostUpdate(&ProgressController::UpdatePosition);
}
void ProgressThread::SetIndeterminate(bool on) {
  if (model_->SetIndeterminate(on)) PostUpdate(&ProgressController::UpdateStyle);
}
void ProgressThread::SetEnabled(bool on) {
  if (model_->SetEnabled(on)) PostUpdate(&ProgressController::UpdateEnabled);
}
void ProgressThread::SetVisible(bool on) {
  if (model_->SetVisible(on)) PostUpdate(&ProgressController::UpdateVisibility);
}
void ProgressThread::SetTitle(const std::string& text) {
  if (model_->SetTitle(text)) PostUpdate(&ProgressController::UpdateTitle);
}
void ProgressThread::SetMessage(const std::string& text) {
  if (model_->SetMessage(text)) PostUpdate(&ProgressController::UpdateMessage);
}
// Posts nothing, as no part of the dialog displays this flag.
void ProgressThread::SetCancelled(bool on) { model_->SetCancelled(on); }
bool ProgressThread::IsCancelled() const { return model_->IsCancelled(); }
bool ProgressThread::IsDialogOpen() const { return controller_->IsOpen(); }
// Sent by the same route as the updates instead of calling Quit directly. The worker must call it,
// or RunDialog does not return.
void ProgressThread::Finish() { PostUpdate(&ProgressController::Quit); }

}  // namespace Utils

void ProgressRunThreaded(ProgressModel& model, Utils::ProgressController& controller,
                         Utils::ProgressThread& worker) {
  // Closes an unthreaded window first, with its saved states, so the two kinds of dialog do not
  // overlap.
  ProgressEnd();
  if (!worker.Start()) RaiseFailure(kFailNoMemory, 0);
  controller.RunDialog(MainFrameWidget());
  // The dialog ended by the worker's Finish: the worker is ending; join it.
  worker.Wait(-1);
  worker.Terminate();
  // Checked only after the worker was waited for, so the failure does not unwind objects it still
  // uses. It carries the same codes as a Stop in Pump, and is raised even if the work finished
  // despite the Stop.
  if (model.IsCancelled()) RaiseFailure(0, 0x10000);
}

}  // namespace kip
