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


}  // namespace eng
