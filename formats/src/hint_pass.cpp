// The psautohint pass's own read of a font file (hint_pass.h).
#include "kip/formats/hint_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/formats/engine_open.h"
#include "kip/model/font_file_hooks.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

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

HintPass::HintPass(std::string path, std::function<void()> finished, std::optional<uint64_t> digest)
    : path_(std::move(path)),
      finished_(std::move(finished)),
      digest_(digest),
      thread_([this](std::stop_token stop) { ReadWithPass(stop); }) {}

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
  const auto unchanged = [&] {
    uint64_t now = 0;
    return !digest_ || (FontFileDigest(path_, &now) && now == *digest_);
  };
  fileChanged_ = !unchanged();
  if (!fileChanged_) outcome_.Run([&]() -> int32_t {
    const LoadFontFileRoutine load = GetLoadFontFile();
    if (!load) eng::Throw(eng::kErrNotAvailable);
    if (stop.stop_requested()) eng::Throw(eng::kErrCancelled);
    PassCapture capture(&result_);
    return load(kOpenThroughEngineFlags, path_.c_str(), static_cast<int32_t>(path_.size()), &PassProgress, &capture);
  });
  if (!fileChanged_) fileChanged_ = !unchanged();
  tStop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  if (finished_) finished_();
}

namespace {

// One font whose hints are still to come.
struct PendingFont {
  Obj font = nullptr;  // retained
  std::string path;
  std::unique_ptr<DeferredHintTarget> target;
  std::unique_ptr<HintPass> pass;  // last: joined before the rest goes
};

std::atomic<void (*)()> gNotify{nullptr};
std::atomic<void (*)(Obj)> gArrived{nullptr};
// Never destroyed: a pass still running when the program ends is left to
// the process's end rather than joined while the editor's objects go.
std::vector<std::unique_ptr<PendingFont>>& gPending = *new std::vector<std::unique_ptr<PendingFont>>;

void NotifyUI() {
  if (auto notify = gNotify.load()) notify();
}

bool Matches(const PendingFont& p, Obj fontOrDoc) {
  return p.font == fontOrDoc || TagDictGet(p.font, tag::document) == fontOrDoc;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CouldNotHint(const std::string& path) {
  const std::string explanation =
      "The font is open without the hints its TrueType open makes; Autohint makes them again.";
  Alerts().AlertShow(kAlertNote, {}, "The hints of \"%@\" could not be made.", &explanation, {FileName(path)});
}

// Gives the font its pass's hints and forgets the pass.  The pass has ended.
void Finish(std::unique_ptr<PendingFont> p) {
  const HintPass& pass = *p->pass;
  const bool cancelled = pass.Outcome().code == eng::kErrCancelled;
  // The second read must have found the glyphs the open found (a file
  // changed between the two reads gives its hints to nobody).
  const bool fits = pass.Succeeded() && pass.Result().glyphs.size() == p->target->glyphChars.size();
  bool applied = false;
  if (fits) {
    const CaughtFailure caught =
        CatchFailure([&] { BV2KipTransfer::ApplyHintPass(p->font, p->target->glyphChars, pass.Result()); });
    applied = !caught.failed;
    if (auto arrived = gArrived.load()) CatchFailure([&] { arrived(p->font); });
  }
  if (!applied && !cancelled) CouldNotHint(p->path);
  Obj font = p->font;
  p.reset();
  ObjectRelease(font);
}

std::unique_ptr<PendingFont> Take(size_t i) {
  std::unique_ptr<PendingFont> p = std::move(gPending[i]);
  gPending.erase(gPending.begin() + static_cast<std::ptrdiff_t>(i));
  return p;
}

bool PendingFor(Obj fontOrDoc) {
  return std::any_of(gPending.begin(), gPending.end(), [&](const auto& p) { return Matches(*p, fontOrDoc); });
}

// The passes of fontOrDoc, taken out of the list in their order.
std::vector<std::unique_ptr<PendingFont>> TakeAll(Obj fontOrDoc) {
  std::vector<std::unique_ptr<PendingFont>> taken;
  for (size_t i = 0; i < gPending.size();) {
    if (Matches(*gPending[i], fontOrDoc)) {
      taken.push_back(Take(i));
    } else {
      ++i;
    }
  }
  return taken;
}

void WaitFor(Obj fontOrDoc) {
  for (std::unique_ptr<PendingFont>& p : TakeAll(fontOrDoc)) {
    p->pass->Wait();
    Finish(std::move(p));
  }
}

void CancelFor(Obj fontOrDoc) {
  for (std::unique_ptr<PendingFont>& p : TakeAll(fontOrDoc)) {
    Obj font = p->font;
    p.reset();  // stops and joins the pass
    ObjectRelease(font);
  }
}

}  // namespace

void SetHintPassNotifier(void (*notify)()) { gNotify.store(notify); }
void SetHintsArrivedHook(void (*arrived)(Obj font)) { gArrived.store(arrived); }
bool HintPassesDeferred() { return gNotify.load() != nullptr; }

void BeginFontHintPass(Obj font, std::unique_ptr<DeferredHintTarget> target, const std::string& path) {
  if (!font || !target || target->glyphChars.empty()) return;
  if (!target->fileDigest) {
    CouldNotHint(path);
    return;
  }
  auto p = std::make_unique<PendingFont>();
  p->font = ObjectRetain(font);
  p->path = path;
  p->target = std::move(target);
  p->pass = std::make_unique<HintPass>(path, &NotifyUI, p->target->fileDigest);
  gPending.push_back(std::move(p));
}

void FinishReadyHintPasses() {
  for (size_t i = 0; i < gPending.size();) {
    if (gPending[i]->pass->Done()) {
      Finish(Take(i));
    } else {
      ++i;
    }
  }
}

size_t PendingHintPassCount() { return gPending.size(); }

void InstallPendingHints() {
  PendingHintsRoutines routines;
  routines.pending = &PendingFor;
  routines.wait = &WaitFor;
  routines.cancel = &CancelFor;
  SetPendingHintsRoutines(routines);
}

}  // namespace kip
