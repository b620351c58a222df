// The progress loop of an open through the engine.
#include "kip/app/engine_open_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <thread>

#include "kip/app/progress.h"
#include "kip/formats/engine_open.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

class QtOpenRunner final : public OpenProgressRunner {
 public:
  void Begin(const std::string&) override {
    ProgressBegin(kProgressDialogId, kProgressMarquee, 0, 0, 0, false);
    open_ = true;
  }
  void SetMessage(const std::string& message) override {
    if (open_) ProgressSetLocText(message);
  }
  void SetProgress(int32_t done, int32_t total) override {
    if (!open_ || total <= 0) return;
    Guard([&] { ProgressSetFraction(0, done, total); });
  }
  void Pump(int milliseconds) override {
    QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
    if (open_) Guard([] { ProgressCheckCancel(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void End() override {
    if (open_) ProgressEnd();
    open_ = false;
  }

 private:
  // The window's Stop raises the silent cancel from its next update: here
  // it becomes the open's stop request, which the open then raises itself.
  template <typename F>
  void Guard(F&& f) {
    try {
      FailFrame frame;
      f();
    } catch (const Failure& failure) {
      if (failure.code() == kFailStop) {
        open_ = false;
        RequestOpenStop();
        return;
      }
      throw;
    }
  }
  bool open_ = false;
};

QtOpenRunner& Runner() {
  static QtOpenRunner runner;
  return runner;
}

}  // namespace

void InstallEngineOpenRunner() { SetOpenProgressRunner(&Runner()); }

void RemoveEngineOpenRunner() {
  OpenProgressRunner* previous = SetOpenProgressRunner(nullptr);
  if (previous != &Runner()) SetOpenProgressRunner(previous);
}

}  // namespace kip
