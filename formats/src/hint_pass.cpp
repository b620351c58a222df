// The psautohint pass's own read of a font file (hint_pass.h).
#include "kip/formats/hint_pass.h"

#include <utility>

#include "kip/engine/errors.h"
#include "kip/formats/engine_open.h"

namespace kip {
namespace {

std::mutex gHookMutex;
std::function<void()> gStartHook;

// The stop asked of the pass reading on this thread.
thread_local const std::stop_token* tStop = nullptr;

int32_t PassProgress(int32_t, int32_t) {
  if (tStop && tStop->stop_requested()) eng::Throw(eng::kErrCancelled);
  return 0;
}

// Keeps what the pass sends of the first font read, as BV2KipTransfer
// takes it: the stems of each glyph it builds (none before the first
// begin_glyph, after its end_glyph or beyond the editor's glyph limit)
// and the zone edges.
class PassCapture final : public eng::bv2kip_transfer {
 public:
  explicit PassCapture(HintPassResult* out) : out_(out) {}
  void begin_font(const char*) override {
    ++fonts_;
    inFont_ = fonts_ == 1;
    glyphOpen_ = false;
  }
  void end_font() override {
    inFont_ = false;
    glyphOpen_ = false;
  }
  bool reserve_glyphs(int32_t count) override { return count >= 0 && count <= kMaxOpenGlyphs; }
  void set_metric(int32_t kind, double value) override {
    if (inFont_ && (kind == 13 || kind == 14)) out_->zones.emplace_back(kind, value);
  }
  void set_value(int32_t kind, int32_t value) override { set_metric(kind, static_cast<double>(value)); }
  void begin_glyph(const char*, const int32_t*, int32_t, int32_t, int32_t, int32_t) override {
    glyphOpen_ = inFont_ && out_->glyphs.size() < static_cast<size_t>(kMaxOpenGlyphs);
    if (glyphOpen_) out_->glyphs.emplace_back();
  }
  void end_glyph() override { glyphOpen_ = false; }
  void add_hstem(int32_t position, int32_t width) override {
    if (glyphOpen_) out_->glyphs.back().hstems.emplace_back(position, width);
  }
  void add_vstem(int32_t position, int32_t width) override {
    if (glyphOpen_) out_->glyphs.back().vstems.emplace_back(position, width);
  }

 private:
  HintPassResult* out_;
  int32_t fonts_ = 0;
  bool inFont_ = false;
  bool glyphOpen_ = false;
};

}  // namespace

HintPass::HintPass(std::string path, std::function<void()> finished)
    : path_(std::move(path)), finished_(std::move(finished)), thread_([this](std::stop_token stop) { ReadWithPass(stop); }) {}

HintPass::~HintPass() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void HintPass::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return Done(); });
}

void HintPass::RequestStop() { thread_.request_stop(); }

void HintPass::SetStartHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gStartHook = std::move(hook);
}

void HintPass::ReadWithPass(std::stop_token stop) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gStartHook;
  }
  if (hook) hook();
  tStop = &stop;
  outcome_.Run([&]() -> int32_t {
    const LoadFontFileRoutine load = GetLoadFontFile();
    if (!load) eng::Throw(eng::kErrNotAvailable);
    if (stop.stop_requested()) eng::Throw(eng::kErrCancelled);
    PassCapture capture(&result_);
    return load(kOpenThroughEngineFlags, path_.c_str(), static_cast<int32_t>(path_.size()), &PassProgress, &capture);
  });
  tStop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  if (finished_) finished_();
}

}  // namespace kip
