// The autohinter hooks of the font computations (font_compute.h,
// autohint_hooks.h): the hinting library installs them at start-up.
#include "kip/engine/font/font_compute.h"

#include <atomic>

#include "kip/engine/font/autohint_hooks.h"

namespace eng {

namespace {
// The hooks are shared by the whole process and atomic, so one thread may install while another
// reads. Null means none is installed.
std::atomic<GlyphAutoHintHook> g_autoHintHook{nullptr};
std::atomic<GlyphAutoHintRunFactory> g_runFactory{nullptr};
std::atomic<FixHintOverlapsHook> g_fixOverlaps{nullptr};

// A run over the per-glyph hook.
class HookRun final : public GlyphAutoHintRun {
 public:
  HookRun(FONT* font, GlyphAutoHintHook hook) : font_(font), hook_(hook) {}
  // Glyph list, count and em are read on every call, so glyphs added during a run are seen. An
  // empty font passes a null list, and without a font the em is 1000.
  int HintGlyph(GLYPH* glyph, int master, const int32_t* parameters) override {
    GLYPH* const* list = font_ != nullptr && font_->GlyphCount() > 0 ? font_->glyphs.At(0) : nullptr;
    const int count = font_ != nullptr ? font_->GlyphCount() : 0;
    const int em = font_ != nullptr ? font_->info.unitsPerEm : 1000;
    return hook_(glyph, master, list, count, em, parameters);
  }

 private:
  // Borrowed, may be null, and must outlive the run.
  FONT* font_;
  GlyphAutoHintHook hook_;
};
}  // namespace

// Returns the hook it replaces, so a caller can put that one back later.
GlyphAutoHintHook SetGlyphAutoHintHook(GlyphAutoHintHook hook) { return g_autoHintHook.exchange(hook); }
GlyphAutoHintHook GetGlyphAutoHintHook() { return g_autoHintHook.load(); }

GlyphAutoHintRunFactory SetGlyphAutoHintRunFactory(GlyphAutoHintRunFactory factory) {
  return g_runFactory.exchange(factory);
}
GlyphAutoHintRunFactory GetGlyphAutoHintRunFactory() { return g_runFactory.load(); }

// Without hook or factory the result is null, which callers must expect. A run over the hook does
// not use report; only the factory receives it.
std::unique_ptr<GlyphAutoHintRun> StartGlyphAutoHintRun(FONT* font, AutoHintRunReport report) {
  // A per-glyph hook installed over the factory (tests' fakes) wins.
  if (const GlyphAutoHintHook hook = g_autoHintHook.load()) return std::make_unique<HookRun>(font, hook);
  if (const GlyphAutoHintRunFactory factory = g_runFactory.load()) return factory(font, std::move(report));
  return nullptr;
}

FixHintOverlapsHook SetFixHintOverlapsHook(FixHintOverlapsHook hook) { return g_fixOverlaps.exchange(hook); }
FixHintOverlapsHook GetFixHintOverlapsHook() { return g_fixOverlaps.load(); }

}  // namespace eng
