// The licence warning window and its phases: wait (a long text) and scroll,
// hold, then fade out when permitted and not hovered; a hover fades back
// in; a click ends the window.
#include "kip/app/licence_warning.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <climits>

#include "kip/app/frame_handle.h"
#include "kip/platform/window.h"

namespace kip {
namespace {

// Hands paint and mouse events to the WarningWindow. It outlives its warning for a moment after
// EndWindow(), since deleteLater() only queues the deletion; warning_ is then null and the
// handlers do nothing.
class WarningWidget : public QWidget {
 public:
  WarningWidget(WarningWindow* warning, QWidget* parent)
      : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), warning_(warning) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("LicenceWarning");
  }
  void Forget() { warning_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (warning_) warning_->Paint(painter);
  }
  void enterEvent(QEnterEvent*) override {
    if (warning_) warning_->OnMouseEnter();
  }
  void leaveEvent(QEvent*) override {
    if (warning_) warning_->OnMouseLeave();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (warning_ && e->button() == Qt::LeftButton) warning_->OnClick();
  }

 private:
  WarningWindow* warning_;
};

std::unique_ptr<WarningWindow>& Current() {
  static std::unique_ptr<WarningWindow> warning;
  return warning;
}

// The in-process guard: the module's operations do not nest (a timer that
// fires inside one of them finds it busy and does nothing).
bool gBusy = false;
// Only the outermost Guard holds; a nested one finds gBusy set, has held false and must leave
// without acting. Its destructor leaves gBusy alone, so the flag drops when the outer operation
// ends.
struct Guard {
  bool held;
  Guard() : held(!gBusy) { gBusy = true; }
  ~Guard() {
    if (held) gBusy = false;
  }
};

int Clamp(int value, int low, int high) {
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

// The extent of a text measured without wrapping, then wrapped at the
// clamped width.
QSize Measure(const QFont& font, const QString& text, int minWidth, int maxWidth) {
  if (text.isEmpty()) return {Clamp(0, minWidth, maxWidth), 0};
  const QFontMetrics metrics(font);
  // Without the wrap flag only line breaks in the text count, so this is the natural width. With
  // limits 200 and 400, a width of 900 wraps at 400 and one of 120 is widened to 200.
  const QRect flat = metrics.boundingRect(QRect(0, 0, 0, INT_MAX / 2), Qt::AlignLeft | Qt::AlignTop, text);
  const int width = Clamp(flat.width(), minWidth, maxWidth);
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  return {Clamp(wrapped.width(), minWidth, maxWidth), wrapped.height()};
}

QFont BoldOf(QFont font) {
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace

WarningWindow::WarningWindow(QWidget* parent, const WarningLayout& layout, const std::string& caption,
                             const std::string& text, bool fadePermitted)
    : parent_(parent),
      layout_(layout),
      timing_(WarningTimingFor(layout.total)),
      fadePermitted_(fadePermitted),
      alpha_(WarningFullOpacity()),
      alphaMax_(WarningFullOpacity()),
      alphaMin_(WarningMinOpacity()),
      caption_(QString::fromStdString(caption)),
      text_(QString::fromStdString(text)) {}

WarningWindow::~WarningWindow() {
  Stop();
  EndWindow();
}

void WarningWindow::Show() {
  if (window_) return;
  // The main frame and the parent come back when minimised.
  for (QWidget* w : {MainFrameWidget(), parent_})
    if (w && w->isMinimized()) w->showNormal();
  if (QWidget* frame = MainFrameWidget()) frame->raise();
  window_ = new WarningWidget(this, parent_ ? parent_->window() : MainFrameWidget());
  // The order matters: Layout() takes the font from window_ and sets the rectangles that
  // PrepareImages() uses as image sizes.
  Layout();
  PrepareImages();
  ApplyAlpha();
  window_->show();
  window_->raise();
  // The keyboard stays with the window beneath.
  if (parent_) parent_->activateWindow();
  StartFirstPhase();
}

void WarningWindow::EndWindow() {
  Stop();
  if (!window_) return;
  auto* widget = static_cast<WarningWidget*>(window_);
  // Cut loose first, because hide() can bring a leave event, which would otherwise reach
  // OnMouseLeave() in the middle of the teardown.
  widget->Forget();
  window_ = nullptr;
  phase_ = Phase::kEnded;
  widget->hide();
  // A click ends the window from inside its own event: it goes once the
  // event is done; otherwise at once.
  widget->deleteLater();
  captionImage_ = QImage();
  textImage_ = QImage();
}

void WarningWindow::Layout() {
  const QFont font = window_->font();
  QSize text = Measure(font, text_, layout_.minWidth, layout_.maxWidth);
  QSize caption = Measure(BoldOf(font), caption_, layout_.minWidth, layout_.maxWidth);
  caption.setHeight(Clamp(caption.height(), layout_.minCaptionHeight, layout_.maxCaptionHeight));
  const int width = std::max(text.width(), caption.width());
  int visible = text.height();
  // With a maxHeight of 300, a caption of 20 and a text of 400, visible is 280 and scrollRange_
  // 120: the distance the text must move for its last row to show. With a range of 0 the phases
  // skip scrolling.
  if (caption.height() + text.height() > layout_.maxHeight) visible = layout_.maxHeight - caption.height();
  visible = std::max(visible, 0);
  scrollRange_ = std::max(text.height() - visible, 0);
  const int m = WarningMargin();
  captionRect_ = QRect(m, m, width, caption.height());
  // Kept in the text's own coordinates, not the window's: its top runs from 0 down to
  // -scrollRange_ while the text scrolls, and Paint() turns it into the first row to copy.
  textRect_ = QRect(0, 0, width, text.height());
  visibleTextRect_ = QRect(m, m + caption.height(), width, visible);
  windowRect_ = QRect(0, 0, visibleTextRect_.right() + 1 + m,
                      m + std::max(layout_.minHeight, visibleTextRect_.bottom() + 1));
  window_->resize(windowRect_.size());
  QRect over;
  if (parent_)
    over = QRect(parent_->mapToGlobal(QPoint(0, 0)), parent_->size());
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    over = screen->geometry();
  window_->move(over.left() + (over.width() - windowRect_.width()) / 2,
                over.top() + (over.height() - windowRect_.height()) / 2);
}

void WarningWindow::PrepareImages() {
  const QFont font = window_->font();
  auto render = [](const QSize& size, const QFont& f, const QString& text) {
    // An empty text has height 0, and QPainter cannot paint on a null image.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return image;
  };
  captionImage_ = render(captionRect_.size(), BoldOf(font), caption_);
  textImage_ = render(textRect_.size(), font, text_);
}

void WarningWindow::Paint(QPainter& painter) const {
  painter.fillRect(windowRect_, Qt::black);
  if (!captionRect_.isEmpty()) painter.drawImage(captionRect_.topLeft(), captionImage_, QRect(QPoint(0, 0), captionRect_.size()));
  if (!visibleTextRect_.isEmpty())
    painter.drawImage(visibleTextRect_.topLeft(), textImage_,
                      QRect(QPoint(-textRect_.left(), -textRect_.top()), visibleTextRect_.size()));
}

void WarningWindow::ApplyAlpha() {
  if (window_) window_->setWindowOpacity(WarningAlphaByte(alpha_) / 255.0);
}

// The phases share one timer: stopping it first makes sure that the new step replaces the old.
// Steps started with -1 ticks go on until they call Stop() themselves.
void WarningWindow::Run(float period, Step step, int ticks) {
  Stop();
  SetInterval(period);
  step_ = step;
  Start(ticks);
}

void WarningWindow::OnTimer() {
  if (step_) (this->*step_)();
}

void WarningWindow::StartHold() {
  phase_ = Phase::kHolding;
  Run(timing_.hold, &WarningWindow::HoldEnded, 1);
}

void WarningWindow::StartFirstPhase() {
  if (scrollRange_ < 1) {
    StartHold();
  } else {
    phase_ = Phase::kScrollDelay;
    Run(timing_.phase, &WarningWindow::StartScroll, 1);
  }
}

void WarningWindow::StartScroll() {
  phase_ = Phase::kScrolling;
  Run(scrollTick_, &WarningWindow::ScrollStep, -1);
}

void WarningWindow::ScrollStep() {
  // With a range of 120 and a step of 50 the top goes 0, -50, -100; the next move would pass -120,
  // so it is set to -120 exactly and the hold begins.
  if (textRect_.top() - scrollStep_ < -scrollRange_) {
    Stop();
    textRect_.moveTop(-scrollRange_);
    if (window_) window_->update();
    StartHold();
    return;
  }
  textRect_.translate(0, -scrollStep_);
  if (window_) window_->update();
}

// Chooses what follows the hold. A fade needs permission and no hover; otherwise a long text
// starts over from the top, and a short one stands still until a fade may start or a click ends
// it.
void WarningWindow::HoldEnded() {
  // From here on enter, leave and AllowFade() may start a fade; a later hold does not reset it.
  holdEnded_ = true;
  if (fadePermitted_ && !hovered_) {
    phase_ = Phase::kFadingOut;
    Run(WarningFadeOutInterval(), &WarningWindow::FadeOutStep, -1);
  } else if (scrollRange_ >= 1) {
    textRect_.moveTop(0);
    if (window_) window_->update();
    phase_ = Phase::kScrollDelay;
    Run(timing_.phase, &WarningWindow::StartScroll, 1);
  } else {
    phase_ = Phase::kStanding;
  }
}

void WarningWindow::FadeOutStep() {
  const float a = alpha_ - timing_.opacityStep;
  // The window ends on the first step that would fall below alphaMin_. Hovering before that
  // replaces this step with FadeInStep(), which goes on from the present alpha_, so there is no
  // jump.
  if (a >= alphaMin_) {
    alpha_ = a;
    ApplyAlpha();
    return;
  }
  Stop();
  alpha_ = a;
  EndWindow();
}

void WarningWindow::FadeInStep() {
  const float a = alpha_ + timing_.opacityStep;
  if (a <= alphaMax_) {
    alpha_ = a;
    ApplyAlpha();
    return;
  }
  Stop();
  alpha_ = alphaMax_;
  ApplyAlpha();
  // A long text resumes from where it stood; if it was at the end, the first ScrollStep() goes
  // straight to a new hold.
  if (scrollRange_ < 1) {
    StartHold();
  } else {
    phase_ = Phase::kScrolling;
    Run(scrollTick_, &WarningWindow::ScrollStep, -1);
  }
}

void WarningWindow::OnMouseEnter() {
  if (hovered_) return;
  hovered_ = true;
  // Before the hold has ended only hovered_ is noted, and HoldEnded() reads it.
  if (fadePermitted_ && holdEnded_) {
    phase_ = Phase::kFadingIn;
    Run(WarningFadeInInterval(), &WarningWindow::FadeInStep, -1);
  }
}

void WarningWindow::OnMouseLeave() {
  hovered_ = false;
  StartFadeOut();
}

void WarningWindow::StartFadeOut() {
  if (!fadePermitted_ || !holdEnded_ || !window_) return;
  phase_ = Phase::kFadingOut;
  Run(WarningFadeOutInterval(), &WarningWindow::FadeOutStep, -1);
}

void WarningWindow::AllowFade() {
  fadePermitted_ = true;
  // If the hold has not ended yet, StartFadeOut() returns and HoldEnded() starts the fade later;
  // if hovered, OnMouseLeave() does.
  if (!hovered_) StartFadeOut();
}

// A click works whether or not the fade is permitted. The WarningWindow object itself stays in
// Current(), with its owner, until CloseWarning() or the next ShowWarning().
void WarningWindow::OnClick() { EndWindow(); }

// ---- the module ----

bool ShowWarning(QWidget* parent, const WarningLayout& layout, const std::string& caption, const std::string& text,
                 bool fadePermitted) {
  const Guard guard;
  if (!guard.held) return false;
  Obj owner = nullptr;
  if (auto& old = Current()) {
    // The owner passes to the replacement, and must be read before reset() destroys the old
    // warning.
    owner = old->owner;
    old.reset();
  }
  Current() = std::make_unique<WarningWindow>(parent, layout, caption, text, fadePermitted);
  Current()->owner = owner;
  Current()->Show();
  return true;
}

bool CloseWarning() {
  const Guard guard;
  if (!guard.held) return false;
  Current().reset();
  return true;
}

Obj WarningOwner() {
  const Guard guard;
  if (!guard.held || !Current()) return nullptr;
  return Current()->owner;
}

void SetWarningOwner(Obj window) {
  const Guard guard;
  if (guard.held && Current()) Current()->owner = window;
}

void AllowWarningFade() {
  const Guard guard;
  if (guard.held && Current()) Current()->AllowFade();
}

// Takes no guard; the pointer is good only until the next ShowWarning() or CloseWarning() that
// gets through.
WarningWindow* CurrentWarning() { return Current().get(); }

}  // namespace kip
