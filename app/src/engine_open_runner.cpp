// The reader thread of an open through the engine and its runner.
#include "kip/app/engine_open_runner.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>

#include "kip/app/preferences.h"
#include "kip/app/threads.h"
#include "kip/formats/engine_receiver.h"
#include "kip/runtime/failure.h"

namespace kip {

BV2KIPTransferReaderThread::BV2KIPTransferReaderThread(TransferReadJob* transfer, const char* path,
                                                       ProgressModel* model, Utils::ProgressController* controller)
    : Utils::ProgressThread(model, controller), transfer_(transfer), path_(path) {}

BV2KIPTransferReaderThread::~BV2KIPTransferReaderThread() { Terminate(); }

void BV2KIPTransferReaderThread::Run() {
  // Engine code only: the read keeps its failures for the UI thread.
  transfer_->Read();
  result_.store(transfer_->Status());
  Finish();
}

namespace {

// How long the dialog's loop goes without a step while the reader finishes
// no records (the longest a Stop then waits to be seen), and how often the
// dialog shows the progress.
constexpr int kStopCheckMs = 10;

class ReaderThreadRunner final : public TransferReaderRunner, public TransferUICalls {
 public:
  void RunRead(TransferReadJob& job) override {
    ProgressModel model;
    model.SetIndeterminate(true);
    Utils::ProgressController controller(&model);
    BV2KIPTransferReaderThread thread(&job, job.Path().c_str(), &model, &controller);
    CaughtFailure failed;
    // The steps are queued calls to this object, which the UI thread's
    // loop runs; one still queued when it goes is dropped.
    QObject steps;
    std::optional<std::chrono::steady_clock::time_point> shown;
    const auto step = [&] {
      if (model.IsCancelled()) job.RequestStop();
      if (failed.failed) return;
      // An editor failure while building stops the read; it is raised
      // once the reader has been joined.
      try {
        failed = CatchFailure([&] { job.Step(); });
      } catch (const std::bad_alloc&) {
        failed = CaughtFailure{kFailNoMemory, 0, true};
      }
      if (failed.failed) {
        job.RequestStop();
        return;
      }
      // The dialog shows the progress every kStopCheckMs from the first
      // step, however often the records come.
      const auto now = std::chrono::steady_clock::now();
      if (!shown) {
        shown = now;
      } else if (now - *shown >= std::chrono::milliseconds(kStopCheckMs)) {
        shown = now;
        ShowProgress(job, model, controller);
      }
    };
    // A thread of the runner's wakes the loop as soon as the reader has
    // finished records to replay (or has ended), else every kStopCheckMs
    // for a Stop, and waits for that step before it waits on the reader
    // again: the job is never waited on while it steps.
    std::mutex mutex;
    std::condition_variable stepped;
    bool stepping = false, ending = false;
    std::thread waker([&] {
      std::unique_lock<std::mutex> lock(mutex);
      while (!ending) {
        lock.unlock();
        job.WaitForWork(kStopCheckMs);
        lock.lock();
        if (ending) break;
        stepping = true;
        QMetaObject::invokeMethod(
            &steps,
            [&] {
              step();
              {
                std::lock_guard<std::mutex> held(mutex);
                stepping = false;
              }
              stepped.notify_all();
            },
            Qt::QueuedConnection);
        stepped.wait(lock, [&] { return !stepping || ending; });
      }
    });
    struct EndWaker {
      std::thread& t;
      std::mutex& m;
      std::condition_variable& c;
      bool& ending;
      ~EndWaker() {
        {
          std::lock_guard<std::mutex> lock(m);
          ending = true;
        }
        c.notify_all();
        t.join();
      }
    } endWaker{waker, mutex, stepped, ending};
    ProgressRunThreaded(model, controller, thread);
    if (failed.failed) RaiseFailure(failed.code, failed.value);
  }

  TransferUICalls* UICalls() override { return this; }

  // The reader thread waits, once per dialog, while the UI thread runs
  // the call from whatever loop it is in.
  void CallAndWait(BV2KipTransfer::_Impl* impl, void (BV2KipTransfer::_Impl::*call)()) override {
    Utils::CommandCentre<BV2KipTransfer::_Impl> centre;
    centre.SetTarget(impl);
    centre.SetMethod(call);
    centre.Post();
    centre.Wait(-1);
  }

 private:
  // The file kind as the message; the bar indeterminate until the glyph
  // count is known, then counting the glyphs built.
  static void ShowProgress(TransferReadJob& job, ProgressModel& model, Utils::ProgressController& controller) {
    if (model.SetMessage(job.Message())) controller.UpdateMessage();
    const int32_t total = job.GlyphsAnnounced();
    if (total <= 0) return;
    const bool style = model.SetIndeterminate(false);
    model.SetMaximum(total);
    if (style) controller.UpdateStyle();
    controller.UpdateRange();
    if (model.SetValue(std::min(job.GlyphsBuilt(), total))) controller.UpdatePosition();
  }
};

ReaderThreadRunner& Runner() {
  static ReaderThreadRunner runner;
  return runner;
}

NoticeOwnerTexts PreferenceOwnerTexts() {
  NoticeOwnerTexts texts;
  texts.userName = PrefsGetUserName();
  if (const uint8_t* r = PrefGetPtr(26)) texts.record26 = PrefsGetText(std::span<const uint8_t>(r, 260));
  if (const uint8_t* r = PrefGetPtr(27)) texts.record27 = PrefsGetText(std::span<const uint8_t>(r, 260));
  return texts;
}

}  // namespace

void InstallEngineOpenRunner() {
  SetTransferReaderRunner(&Runner());
  SetNoticeOwnerRoutine(&PreferenceOwnerTexts);
}

void RemoveEngineOpenRunner() {
  TransferReaderRunner* previous = SetTransferReaderRunner(nullptr);
  if (previous != &Runner()) SetTransferReaderRunner(previous);
  SetNoticeOwnerRoutine(nullptr);
}

}  // namespace kip
