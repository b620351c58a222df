// Progress reporting.
//
// The progress window serves long operations on the UI thread: it opens
// hidden and shows itself once the operation has lasted 90 ticks (1.5 s),
// pumps events on each update (at most every 16 ms), and its Stop button or
// Ctrl+C makes the next update close it and raise the user-cancel failure
// (code 0, value 0x10000).  It is application-modal while shown.
//
// The threaded dialog serves an operation on a worker thread: a
// ProgressModel holds the values, a ProgressController shows them in a
// modal dialog with its own event loop on the UI thread, and a
// ProgressThread changes the values from the worker and posts each change
// through its command centre.  The dialog's loop ends only by the
// controller's Quit, which the worker's Finish posts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kip/app/threads.h"
#include "kip/runtime/services.h"

class QWidget;
class QDialog;

namespace kip {

// The clock the progress window reads, in milliseconds; tests inject one.
using ProgressClock = std::function<int64_t()>;
void SetProgressClock(ProgressClock clock);  // null: the steady clock
// Ticks of 1/60 second.
int64_t ProgressTicks();

inline constexpr int kProgressDialogId = 146;
inline constexpr int32_t kProgressMarquee = 3;
inline constexpr int64_t kProgressShowTicks = 90;
inline constexpr int kProgressPumpMs = 16;

void ProgressBegin(int dialogId, int32_t mode, int32_t max0, int32_t aux, int32_t max1,
                   bool showAtOnce, int flag = 0);
// Answers false when no window exists.
bool ProgressSetMax(int bar, int32_t maximum, bool reset);
void ProgressSetValue(int bar, int32_t value);
void ProgressAdvance(int bar, int32_t step);
void ProgressCheckCancel();
void ProgressSetFraction(int bar, double done, double total);
void ProgressSetText(const std::string& text);
void ProgressSetLocText(const std::string& key);
void ProgressSetTitle(const std::string& text);
void ProgressSetLocTitle(const std::string& key);
std::string ProgressGetText();
bool ProgressIsOpen();
// True while long work pumps events: the progress window above, or the
// loop of a threaded work's dialog (ProgressRunThreaded).  Whatever would
// end or change the run under the work (quitting, autosave) waits for it.
bool ProgressWorkRunning();
// The depth before the call; a fifth nested push saves nothing.
int ProgressPushState();
void ProgressPopState();
void ProgressEnd();
void ProgressShowWindow();
void ProgressHideWindow();

// Inspection for tests and the shell.
bool ProgressIsShown();
int32_t ProgressValue(int bar);
int32_t ProgressMaximum(int bar);
// The bar as shown: range and position.
int ProgressBarMaximum();
int ProgressBarPosition();
QDialog* ProgressDialog();

// The core's progress service over these functions.
class AppProgressService : public ProgressService {
 public:
  void ProgressSetMax(int bar, int32_t maximum, bool reset) override;
  void ProgressSetValue(int bar, int32_t value) override;
  void ProgressAdvance(int bar, int32_t steps) override;
  void ProgressCheckCancel() override;
  bool ProgressIsOpen() override;
  std::string ProgressGetText() override;
  void ProgressSetText(const std::string& text) override;
  void ProgressSetLocText(const std::string& key) override;
  void ProgressPushState() override;
  void ProgressPopState() override;
  void ProgressBegin(int dialog, int32_t maximum) override;
  void ProgressEnd() override;
};
AppProgressService& AppProgress();

// The values of the threaded dialog.  Every field is guarded: the worker
// writes, the UI thread reads.
class ProgressModel {
 public:
  // Each setter answers whether the dialog must show a change.
  bool SetMinimum(double x);
  bool SetMaximum(double x);
  bool SetValue(double x);
  bool SetIndeterminate(bool on);
  bool SetEnabled(bool on);
  bool SetVisible(bool on);
  bool SetCancelled(bool on);
  bool SetTitle(const std::string& text);
  bool SetMessage(const std::string& text);
  double Minimum() const;
  double Maximum() const;
  double Value() const;
  bool IsIndeterminate() const;
  bool IsEnabled() const;
  bool IsVisible() const;
  bool IsCancelled() const;
  std::string Title() const;
  std::string Message() const;

 private:
  mutable std::mutex m_;
  double min_ = 0, max_ = 0, value_ = 0;
  bool indeterminate_ = false, enabled_ = true, visible_ = true, cancelled_ = false;
  std::string title_, message_;
};

namespace Utils {

class ProgressController {
 public:
  explicit ProgressController(ProgressModel* model);
  ~ProgressController();
  ProgressController(const ProgressController&) = delete;
  ProgressController& operator=(const ProgressController&) = delete;

  // UI thread.
  void UpdateRange();
  void UpdatePosition();
  void UpdateStyle();
  void UpdateEnabled();
  void UpdateVisibility();
  void UpdateTitle();
  void UpdateMessage();
  // Ends the dialog's loop; idempotent, and a Quit before RunDialog makes
  // RunDialog return at once.
  void Quit();
  bool IsOpen() const;
  // Shows the modal dialog and runs its loop until Quit.
  void RunDialog(QWidget* parent);
  QDialog* Dialog() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class ProgressThread : public Thread {
 public:
  ProgressThread(ProgressModel* model, ProgressController* controller);
  // Stops and joins the worker before the centre goes.
  ~ProgressThread() override;

  // Worker side: each posts its update when the model says it changed.
  void SetMinimum(double x);
  void SetMaximum(double x);
  void SetValue(double x);
  void SetIndeterminate(bool on);
  void SetEnabled(bool on);
  void SetVisible(bool on);
  void SetTitle(const std::string& text);
  void SetMessage(const std::string& text);
  void SetCancelled(bool on);
  bool IsCancelled() const;
  bool IsDialogOpen() const;
  // Posts Quit; Run calls it last, on success and failure alike.
  void Finish();

 protected:
  ProgressModel* model_;
  ProgressController* controller_;
  CommandCentre<ProgressController> centre_;

 private:
  void PostUpdate(void (ProgressController::*method)());
};

}  // namespace Utils

// The owner's side of a threaded read: closes any progress window, starts
// the worker, runs the dialog, joins the worker, and raises the user-cancel
// failure when the model was cancelled.
void ProgressRunThreaded(ProgressModel& model, Utils::ProgressController& controller,
                         Utils::ProgressThread& worker);

}  // namespace kip
