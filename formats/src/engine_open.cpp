// Opening a font file through the engine: the reader thread records, the
// calling thread builds.
#include "kip/formats/engine_open.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "kip/engine/errors.h"
#include "kip/formats/engine_transfer.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

std::atomic<LoadFontFileRoutine> gLoadFontFile{nullptr};
std::atomic<OpenProgressRunner*> gRunner{nullptr};
std::atomic<bool> gRunning{false};
std::atomic<bool> gStop{false};

// The reader's progress callback: the stop request becomes the engine's
// cancel, which unwinds the dispatcher on the reader thread.
int32_t OpenProgressCheck(int32_t, int32_t) {
  if (gStop.load(std::memory_order_acquire)) eng::Throw(eng::kErrCancelled);
  return 0;
}

class PlainWait final : public OpenProgressRunner {
 public:
  void Pump(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

// What the reader thread leaves behind.
struct ReaderOutcome {
  int32_t status = -5;
  int engineCode = 0;   // an eng::Error that escaped the dispatcher
  bool noMemory = false;
  bool unknown = false;  // anything else thrown
  std::atomic<bool> done{false};
};

void RunReader(LoadFontFileRoutine load, int32_t flags, const char* source, int32_t length,
               eng::TRANSFER_LOG* log, ReaderOutcome* out) {
  try {
    out->status = load(flags, source, length, &OpenProgressCheck, log);
  } catch (const eng::Error& e) {
    out->engineCode = e.code();
  } catch (const std::bad_alloc&) {
    out->noMemory = true;
  } catch (...) {
    out->unknown = true;
  }
  log->Finish();
  out->done.store(true, std::memory_order_release);
}

// Clears the running and stop flags however the open ends.
struct RunningScope {
  bool owns = false;
  RunningScope() {
    bool expected = false;
    owns = gRunning.compare_exchange_strong(expected, true);
    if (owns) gStop.store(false);
  }
  ~RunningScope() {
    if (owns) {
      gStop.store(false);
      gRunning.store(false);
    }
  }
};

// After the reader has finished: the editor failure for what escaped it.
void RaiseReaderFailure(const ReaderOutcome& outcome) {
  if (outcome.noMemory) RaiseFailure(kFailNoMemory, FailureValueForAction(kActionReadFile));
  if (outcome.engineCode != 0) RaiseEngineFailure(outcome.engineCode, FailureValueForAction(kActionReadFile));
  if (outcome.unknown) RaiseFailure(kFailUnknownFormat, FailureValueForAction(kActionReadFile));
}

// The status of a finished read and the result it leaves.
Obj FinishOpen(const ReaderOutcome& outcome, const OpenAnswerer& answerer, const eng::TRANSFER_LOG& log,
               BV2KipTransfer* receiver, size_t* cursor, int32_t* status) {
  RaiseReaderFailure(outcome);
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

void SetLoadFontFile(LoadFontFileRoutine routine) { gLoadFontFile.store(routine); }
LoadFontFileRoutine GetLoadFontFile() { return gLoadFontFile.load(); }

OpenProgressRunner* SetOpenProgressRunner(OpenProgressRunner* runner) { return gRunner.exchange(runner); }

void RequestOpenStop() {
  if (gRunning.load()) gStop.store(true, std::memory_order_release);
}

bool OpenIsRunning() { return gRunning.load(); }

Obj OpenFontThroughEngine(const std::string& path, int32_t* status, int32_t) {
  int32_t ignored = 0;
  if (!status) status = &ignored;
  *status = -5;
  if (path.empty() || path.size() > 0x7FFFFFFF) return nullptr;
  const LoadFontFileRoutine load = gLoadFontFile.load();
  if (!load) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  RunningScope running;
  if (!running.owns) return nullptr;  // one open at a time

  PlainWait plain;
  OpenProgressRunner* runner = gRunner.load();
  if (!runner) runner = &plain;

  OpenAnswerer answerer;
  eng::TRANSFER_LOG log(&answerer);
  BV2KipTransfer receiver;
  ReaderOutcome outcome;
  size_t cursor = 0;
  std::thread reader(&RunReader, load, kOpenThroughEngineFlags, path.c_str(), static_cast<int32_t>(path.size()),
                     &log, &outcome);
  // However the loop below ends, the reader is stopped and joined before
  // anything it uses goes away.
  struct Join {
    std::thread& t;
    OpenAnswerer& a;
    bool stop = true;
    ~Join() {
      if (!t.joinable()) return;
      if (stop) {
        gStop.store(true);
        a.CancelChoices();
      }
      t.join();
    }
  } join{reader, answerer};

  runner->Begin(path);
  struct EndRunner {
    OpenProgressRunner* r;
    ~EndRunner() { r->End(); }
  } endRunner{runner};
  int32_t lastKind = 0;
  while (!outcome.done.load(std::memory_order_acquire)) {
    if (gStop.load()) answerer.CancelChoices();
    answerer.RunPendingChoice();
    if (const int32_t k = answerer.kind(); k != lastKind) {
      lastKind = k;
      if (const char* m = OpenKindMessage(k)) runner->SetMessage(m);
    }
    if (!gStop.load() && answerer.announced() <= kMaxOpenGlyphs) {
      log.ReplayAvailable(&receiver, &cursor);
      runner->SetProgress(static_cast<int32_t>(cursor), static_cast<int32_t>(log.Count()));
    }
    runner->Pump(4);
  }
  join.stop = false;
  reader.join();
  if (gStop.load()) RaiseFailure(kFailStop, 0x10000);
  return FinishOpen(outcome, answerer, log, &receiver, &cursor, status);
}

Obj OpenFontFromStream(const std::vector<uint8_t>& bytes, int32_t* status) {
  int32_t ignored = 0;
  if (!status) status = &ignored;
  *status = -5;
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  const LoadFontFileRoutine load = gLoadFontFile.load();
  if (!load) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  // No reader thread: the answerer's choices run here, directly.
  OpenAnswerer answerer(/*direct=*/true);
  eng::TRANSFER_LOG log(&answerer);
  BV2KipTransfer receiver;
  ReaderOutcome outcome;
  try {
    outcome.status = load(kOpenThroughEngineFlags & ~1, reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int32_t>(bytes.size()), nullptr, &log);
  } catch (const eng::Error& e) {
    outcome.engineCode = e.code();
  } catch (const std::bad_alloc&) {
    outcome.noMemory = true;
  }
  log.Finish();
  size_t cursor = 0;
  return FinishOpen(outcome, answerer, log, &receiver, &cursor, status);
}

}  // namespace kip
