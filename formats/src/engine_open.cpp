// Opening a font file through the engine: the reader thread records, the
// calling thread builds.
#include "kip/formats/engine_open.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "kip/engine/errors.h"
#include "kip/formats/engine_transfer.h"
#include "kip/runtime/failure.h"
#include "fnv_digest.h"

namespace kip {

namespace {

std::atomic<LoadFontFileRoutine> gLoadFontFile{nullptr};
std::atomic<OpenProgressRunner*> gRunner{nullptr};
std::atomic<TransferReaderRunner*> gReaderRunner{nullptr};
// The one open allowed at a time, for RequestOpenStop.
std::atomic<bool> gRunning{false};
std::atomic<TransferReadJob*> gCurrentJob{nullptr};

// How far, in blocks of the transfer log, the reader may record ahead of
// the replay (about 4.6 MB): enough for the replay's pauses, and the log
// reuses the same memory however large the font.
constexpr size_t kOpenLogBlocksAhead = 16;
// Records replayed between two recyclings (one block's worth).
constexpr size_t kReplaySlice = 4096;

// The job whose read runs on this thread (its progress callback's open).
thread_local TransferReadJob* tReadingJob = nullptr;

// One open: the dispatcher's read on the reader thread, the replay into
// the receiver on the UI thread.
class OpenJob final : public TransferReadJob {
 public:
  OpenJob(LoadFontFileRoutine load, const std::string& path, OpenAnswerer* answerer, eng::TRANSFER_LOG* log,
          BV2KipTransfer* receiver, int32_t flags)
      : load_(load), path_(path), answerer_(answerer), log_(log), receiver_(receiver), flags_(flags) {}

  void Read() override {
    tReadingJob = this;
    outcome_.Run([&] {
      return load_(flags_, path_.c_str(), static_cast<int32_t>(path_.size()),
                   &TransferReadJob::ProgressCheck, log_);
    });
    tReadingJob = nullptr;
    log_->Finish();
    {
      std::lock_guard<std::mutex> lock(doneMutex_);
      done_.store(true, std::memory_order_release);
    }
    doneChanged_.notify_all();
  }
  // Waits until the read is done, at most `milliseconds`.
  void WaitDone(int milliseconds) {
    std::unique_lock<std::mutex> lock(doneMutex_);
    doneChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return Done(); });
  }
  // Waits at most `milliseconds`: while the reader records and Step
  // replays, until it finishes more records (or ends); otherwise until it
  // ends.
  void WaitForWork(int milliseconds) override {
    if (!StopRequested() && answerer_->announced() <= kMaxOpenGlyphs && !log_->Finished()) {
      log_->WaitForRecords(cursor_, milliseconds);
    } else {
      WaitDone(milliseconds);
    }
  }
  // Whether the reader has finished records the UI thread has not replayed.
  // (None while a stop or a refused glyph count keeps Step from replaying.)
  bool MoreToReplay() const {
    return !StopRequested() && answerer_->announced() <= kMaxOpenGlyphs && log_->SafeCount() > cursor_;
  }
  void RequestStop() override {
    stop_.store(true, std::memory_order_release);
    log_->KeepAhead(0);  // nothing more is replayed: the reader must not wait for it
    answerer_->CancelChoices();
  }
  bool StopRequested() const override { return stop_.load(std::memory_order_acquire); }
  bool Done() const override { return done_.load(std::memory_order_acquire); }
  int32_t Status() const override { return Done() ? outcome_.status : -5; }
  void Step() override {
    if (StopRequested()) answerer_->CancelChoices();
    answerer_->RunPendingChoice();
    if (!StopRequested() && answerer_->announced() <= kMaxOpenGlyphs) {
      // What the reader has finished now, a slice at a time.  Replayed
      // once, in order: each slice's blocks go back to the reader at once,
      // so it records the next ones while this loop replays, and the log
      // holds what is still to replay rather than the whole font.
      const size_t safe = log_->SafeCount();
      while (cursor_ < safe) {
        const size_t done = log_->Replay(receiver_, cursor_, std::min(safe, cursor_ + kReplaySlice));
        if (done == 0) break;
        cursor_ += done;
        log_->Recycle(cursor_);
      }
    } else {
      log_->KeepAhead(0);
    }
  }
  int32_t GlyphsAnnounced() const override { return std::max(answerer_->announced(), 0); }
  int32_t GlyphsBuilt() const override { return receiver_->GlyphsBuilt(); }
  std::string Message() const override {
    const char* m = OpenKindMessage(answerer_->kind());
    return m ? m : "";
  }
  const std::string& Path() const override { return path_; }

  const EngineOutcome& Outcome() const { return outcome_; }
  size_t* Cursor() { return &cursor_; }

 private:
  LoadFontFileRoutine load_;
  std::string path_;
  OpenAnswerer* answerer_;
  eng::TRANSFER_LOG* log_;
  BV2KipTransfer* receiver_;
  int32_t flags_;
  EngineOutcome outcome_;
  size_t cursor_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex doneMutex_;
  std::condition_variable doneChanged_;
};

// With no runner installed nothing is shown, and the loop waits on the
// reader itself: woken as soon as it finishes records to replay, or ends.
class ReaderWait final : public OpenProgressRunner {
 public:
  explicit ReaderWait(OpenJob& job) : job_(job) {}
  void Pump(int milliseconds) override { job_.WaitForWork(milliseconds); }

 private:
  OpenJob& job_;
};

// Clears the running flag however the open ends.
struct RunningScope {
  bool owns = false;
  RunningScope() {
    bool expected = false;
    owns = gRunning.compare_exchange_strong(expected, true);
  }
  ~RunningScope() {
    if (owns) {
      gCurrentJob.store(nullptr);
      gRunning.store(false);
    }
  }
};

// The open's own reader thread and loop, when no runner owns them.
void RunReadHere(OpenJob& job) {
  ReaderWait wait(job);
  OpenProgressRunner* runner = gRunner.load();
  if (!runner) runner = &wait;
  std::thread reader([&job] { job.Read(); });
  // However the loop below ends, the reader is stopped and joined before
  // anything it uses goes away.
  struct Join {
    std::thread& t;
    OpenJob& j;
    bool stop = true;
    ~Join() {
      if (!t.joinable()) return;
      if (stop) j.RequestStop();
      t.join();
    }
  } join{reader, job};
  runner->Begin(job.Path());
  struct EndRunner {
    OpenProgressRunner* r;
    ~EndRunner() { r->End(); }
  } endRunner{runner};
  std::string lastMessage;
  while (!job.Done()) {
    job.Step();
    if (std::string m = job.Message(); m != lastMessage) {
      lastMessage = m;
      runner->SetMessage(m);
    }
    runner->SetProgress(job.GlyphsBuilt(), job.GlyphsAnnounced());
    // Records finished meanwhile are replayed at once; otherwise the
    // runner keeps its interface alive (or waits on the reader).
    if (!job.MoreToReplay()) runner->Pump(4);
  }
  join.stop = false;
  reader.join();
  // The rest of the log, with the progress it makes (a stop still counts).
  job.Step();
  runner->SetProgress(job.GlyphsBuilt(), job.GlyphsAnnounced());
}

// The status of a finished read and the result it leaves.
Obj FinishOpen(const EngineOutcome& outcome, const OpenAnswerer& answerer, const eng::TRANSFER_LOG& log,
               BV2KipTransfer* receiver, size_t* cursor, int32_t* status) {
  outcome.RaiseIfFailed(EngineWork::kRead);
  if (answerer.kindRefused()) {
    *status = -5;
    return nullptr;
  }
  if (answerer.announced() > kMaxOpenGlyphs) {
    // A refused font: nothing more is built, nothing is kept.
    *status = eng::kTransferGlyphCountRefused;
    return nullptr;
  }
  log.ReplayAvailable(receiver, cursor);
  *status = outcome.status;
  if (*status == 0 && receiver->status != 0) *status = receiver->status;
  if (*status != 0) return nullptr;
  return receiver->GetResult();
}

}  // namespace

int32_t TransferReadJob::ProgressCheck(int32_t, int32_t) {
  if (tReadingJob && tReadingJob->StopRequested()) eng::Throw(eng::kErrCancelled);
  return 0;
}

void SetLoadFontFile(LoadFontFileRoutine routine) { gLoadFontFile.store(routine); }
LoadFontFileRoutine GetLoadFontFile() { return gLoadFontFile.load(); }

OpenProgressRunner* SetOpenProgressRunner(OpenProgressRunner* runner) { return gRunner.exchange(runner); }
TransferReaderRunner* SetTransferReaderRunner(TransferReaderRunner* runner) { return gReaderRunner.exchange(runner); }

void RequestOpenStop() {
  if (TransferReadJob* job = gCurrentJob.load()) job->RequestStop();
}

bool OpenIsRunning() { return gRunning.load(); }

bool FontFileDigest(const std::string& path, uint64_t* digest) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint64_t h = kFnvOffset;
  uint64_t count = 0;
  unsigned char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    h = FnvMixWords(h, buffer, n);
    count += n;
  }
  const bool read = !std::ferror(f);
  std::fclose(f);
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<uint8_t>(count >> (8 * i));
    h = FnvMix(h, &byte, 1);
  }
  if (read && digest) *digest = h;
  return read;
}

Obj OpenFontThroughEngine(const std::string& path, int32_t* status, int32_t, DeferredHintTarget* deferred) {
  int32_t ignored = 0;
  if (!status) status = &ignored;
  *status = -5;
  if (path.empty() || path.size() > 0x7FFFFFFF) return nullptr;
  const LoadFontFileRoutine load = gLoadFontFile.load();
  if (!load) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  RunningScope running;
  if (!running.owns) return nullptr;  // one open at a time

  TransferReaderRunner* runner = gReaderRunner.load();
  BV2KipTransfer receiver;
  if (deferred) {
    deferred->Clear();
    receiver.KeepGlyphCharacters(&deferred->glyphChars);
  }
  OpenAnswerer answerer;
  answerer.Attach(&receiver, runner ? runner->UICalls() : nullptr);
  eng::TRANSFER_LOG log(&answerer);
  // The reader records at most this many blocks ahead of the replay.
  log.KeepAhead(kOpenLogBlocksAhead);
  OpenJob job(load, path, &answerer, &log, &receiver,
              deferred ? kOpenThroughEngineFlags | kOpenWithoutAutohintFlag : kOpenThroughEngineFlags);
  // The pass reads the file again later: its bytes are taken down here, and
  // count only if the read found them unchanged.
  uint64_t before = 0;
  const bool digested = deferred && FontFileDigest(path, &before);
  gCurrentJob.store(&job);
  if (runner) {
    runner->RunRead(job);
  } else {
    RunReadHere(job);
  }
  gCurrentJob.store(nullptr);
  if (job.StopRequested()) RaiseFailure(kFailStop, 0x10000);
  if (uint64_t after = 0; digested && FontFileDigest(path, &after) && after == before) deferred->fileDigest = before;
  return FinishOpen(job.Outcome(), answerer, log, &receiver, job.Cursor(), status);
}

Obj OpenFontFromStream(const std::vector<uint8_t>& bytes, int32_t* status) {
  int32_t ignored = 0;
  if (!status) status = &ignored;
  *status = -5;
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  const LoadFontFileRoutine load = gLoadFontFile.load();
  if (!load) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  // No reader thread: the answerer's choices run here, directly.
  BV2KipTransfer receiver;
  OpenAnswerer answerer(/*direct=*/true);
  answerer.Attach(&receiver, nullptr);
  eng::TRANSFER_LOG log(&answerer);
  EngineOutcome outcome;
  outcome.Run([&] {
    return load(kOpenThroughEngineFlags & ~1, reinterpret_cast<const char*>(bytes.data()),
                static_cast<int32_t>(bytes.size()), nullptr, &log);
  });
  log.Finish();
  size_t cursor = 0;
  return FinishOpen(outcome, answerer, log, &receiver, &cursor, status);
}

}  // namespace kip
