// The reader thread's cost on DejaVu Sans: "threaded_ms" is the engine's
// dispatcher reading into a TRANSFER_LOG on a reader thread while this
// thread replays the finished glyphs into a counting receiver (as the
// open's UI side does), joined; "direct_ms" the same read sent straight
// into the receiver on one thread; "ratio" = threaded / direct (the aim is
// 1.3 or less); "record_ms" the read into the log alone, with nothing
// replayed, "replay_ms" the finished log replayed on one thread.  "calls"
// counts the calls the log carried, each of which
// would have been a round trip if every call were marshalled to the UI
// thread; "round_trips" the waits the reader really made (one per choice
// dialog, none for a single font).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/smoke.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"

namespace {

using namespace kip;

std::string FontPath() {
  return bench::SmokeRun() ? KIP_READER_FIXTURE : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// Counts what arrives, as a receiver that builds nothing.
struct CountingReceiver : eng::bv2kip_transfer {
  int64_t glyphs = 0, points = 0, kerning = 0;
  void begin_glyph(const char*, const int32_t*, int32_t, int32_t, int32_t, int32_t) override { ++glyphs; }
  void move_to(int32_t, int32_t, int32_t) override { ++points; }
  void line_to(int32_t, int32_t) override { ++points; }
  void curve_to(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { points += 3; }
  void add_kerning(int32_t, int32_t, int32_t) override { ++kerning; }
};

// Answers as the open's answerer and counts the reader's waits.
struct WaitCounter : eng::bv2kip_transfer {
  std::atomic<int64_t> waits{0};
  void offer_choices(int32_t count, const char*) override {
    if (count > 1) ++waits;
  }
};

// The replay step's interval (the program's runner uses 10 ms).
constexpr int kReplayIntervalMs = 10;

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReaderThreadAndReplay(benchmark::State& state) {
  const std::string path = FontPath();
  double direct = 0, threaded = 0, record = 0, replay = 0;
  int64_t calls = 0, waits = 0, glyphs = 0;
  for (auto _ : state) {
    {
      CountingReceiver receiver;
      const auto t0 = std::chrono::steady_clock::now();
      eng::LoadFontFile(kOpenThroughEngineFlags, path.c_str(), static_cast<int32_t>(path.size()), nullptr, &receiver);
      direct += Since(t0);
      glyphs = receiver.glyphs;
    }
    {
      // The log's share: the read recorded with nothing replayed.
      WaitCounter answerer;
      eng::TRANSFER_LOG log(&answerer);
      const auto t0 = std::chrono::steady_clock::now();
      eng::LoadFontFile(kOpenThroughEngineFlags, path.c_str(), static_cast<int32_t>(path.size()), nullptr, &log);
      record += Since(t0);
      log.Finish();
      CountingReceiver receiver;
      size_t cursor = 0;
      const auto t1 = std::chrono::steady_clock::now();
      log.ReplayAvailable(&receiver, &cursor);
      replay += Since(t1);
    }
    {
      CountingReceiver receiver;
      WaitCounter answerer;
      eng::TRANSFER_LOG log(&answerer);
      std::atomic<bool> done{false};
      const auto t0 = std::chrono::steady_clock::now();
      std::thread reader([&] {
        try {
          eng::LoadFontFile(kOpenThroughEngineFlags, path.c_str(), static_cast<int32_t>(path.size()), nullptr, &log);
        } catch (...) {
        }
        log.Finish();
        done.store(true);
      });
      size_t cursor = 0;
      // As the open's UI side: a replay step every few milliseconds.
      while (!done.load()) {
        log.ReplayAvailable(&receiver, &cursor);
        std::this_thread::sleep_for(std::chrono::milliseconds(kReplayIntervalMs));
      }
      reader.join();
      log.ReplayAvailable(&receiver, &cursor);
      threaded += Since(t0);
      calls = static_cast<int64_t>(log.Count());
      waits = answerer.waits.load();
      if (receiver.glyphs != glyphs) {
        state.SkipWithError("the replay lost glyphs");
        return;
      }
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ms"] = direct / n * 1e3;
  state.counters["threaded_ms"] = threaded / n * 1e3;
  state.counters["record_ms"] = record / n * 1e3;
  state.counters["replay_ms"] = replay / n * 1e3;
  state.counters["ratio"] = direct > 0 ? threaded / direct : 0;
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["round_trips"] = static_cast<double>(waits);
}
BENCHMARK(BM_ReaderThreadAndReplay)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(5));

}  // namespace
