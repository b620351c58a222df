// The licence warning window: a borderless, translucent window centred over
// a window of the editor, a bold caption and a text in white on black.  It
// holds for a third of its time after scrolling a text that is too tall,
// then fades away by itself (when fading is permitted); the mouse over it
// brings it back to full strength, a click closes it.  At most one warning
// exists; a new one deletes the old window at once.  Caption and text are
// rendered once into images: painting, scrolling and fading only copy them
// or change the window's opacity.  UI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>

#include "kip/app/threads.h"
#include "kip/app/warning_window.h"
#include "kip/runtime/object.h"

namespace kip {

struct WarningLayout {
  float total = 7.0f;
  int minWidth = 400, maxWidth = 400, minHeight = 300, maxHeight = 300;
  int minCaptionHeight = 0, maxCaptionHeight = 280;
};

class WarningWindow : public Utils::SystemTimer {
 public:
  enum class Phase { kWaiting, kHolding, kScrollDelay, kScrolling, kFadingOut, kFadingIn, kStanding, kEnded };

  WarningWindow(QWidget* parent, const WarningLayout& layout, const std::string& caption, const std::string& text,
                bool fadePermitted);
  ~WarningWindow() override;

  // Shows the window (none when the parent is gone).
  void Show();
  // Destroys the window (the object stays until the next warning).
  void EndWindow();

  void AllowFade();
  void OnMouseEnter();
  void OnMouseLeave();
  void OnClick();

  QWidget* Widget() const { return window_; }
  float Alpha() const { return alpha_; }
  Phase CurrentPhase() const { return phase_; }
  int ScrollRange() const { return scrollRange_; }
  int TextTop() const { return textRect_.top(); }
  bool Hovered() const { return hovered_; }
  const QString& Caption() const { return caption_; }
  const QString& Text() const { return text_; }
  QWidget* Parent() const { return parent_; }
  Obj owner = nullptr;

  // Drawing, for the window's paint event.
  void Paint(QPainter& painter) const;

 protected:
  void OnTimer() override;

 private:
  using Step = void (WarningWindow::*)();
  void Run(float period, Step step, int ticks);
  void Layout();
  void PrepareImages();
  void ApplyAlpha();
  void StartFirstPhase();
  void StartScroll();
  void ScrollStep();
  void HoldEnded();
  void FadeOutStep();
  void FadeInStep();
  void StartFadeOut();
  void StartHold();

  QWidget* parent_;
  QWidget* window_ = nullptr;
  WarningLayout layout_;
  WarningTiming timing_;
  Step step_ = nullptr;
  Phase phase_ = Phase::kWaiting;
  bool hovered_ = false, holdEnded_ = false, fadePermitted_;
  float alpha_, alphaMax_, alphaMin_;
  float scrollTick_ = 0.07f;
  int scrollStep_ = 1;
  int scrollRange_ = 0;
  QString caption_, text_;
  QImage captionImage_, textImage_;
  QRect captionRect_, textRect_, visibleTextRect_, windowRect_;
};

// The module's operations (false / none while another of them runs).
bool ShowWarning(QWidget* parent, const WarningLayout& layout, const std::string& caption, const std::string& text,
                 bool fadePermitted);
bool CloseWarning();
Obj WarningOwner();
void SetWarningOwner(Obj window);
void AllowWarningFade();
// The current warning, or null.
WarningWindow* CurrentWarning();

}  // namespace kip
