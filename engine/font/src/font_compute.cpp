// Font computations (font_compute.h): bodies still being built answer
// kErrNotAvailable.
#include "kip/engine/font/font_compute.h"

#include <atomic>

namespace eng {

namespace {
std::atomic<GlyphAutoHintHook> g_autoHintHook{nullptr};
}  // namespace

GlyphAutoHintHook SetGlyphAutoHintHook(GlyphAutoHintHook hook) { return g_autoHintHook.exchange(hook); }
GlyphAutoHintHook GetGlyphAutoHintHook() { return g_autoHintHook.load(); }

std::unique_ptr<MASTERINFO[]> MASTERINFO_TABLE::Interpolate(int, const int (*)[2], double, const FONTINFO&) const {
  Throw(kErrNotAvailable);
}
int FONT::GlyphCode(int) { Throw(kErrNotAvailable); }
int FONT::NextGlyphIndex(int) const { Throw(kErrNotAvailable); }
int FONT::PreviousGlyphIndex(int) const { Throw(kErrNotAvailable); }
int FONT::AverageAdvanceWidth(int, int) const { Throw(kErrNotAvailable); }
int FONT::CompareGlyphs(const GLYPH*, const GLYPH*) const { Throw(kErrNotAvailable); }
int FONT::SettingsEqual(const FONT*) const { Throw(kErrNotAvailable); }
int TextToGlyphs(int32_t*, int, const char*, FONT*, int32_t*, int) { Throw(kErrNotAvailable); }
int TextToGlyphsUtf16(int32_t*, int, const uint16_t*, FONT*, int32_t*, int, int) { Throw(kErrNotAvailable); }

}  // namespace eng
