// The autohinter hook of the font computations (font_compute.h): the
// hinting library installs it; stem snaps with autohinting need it.
#include "kip/engine/font/font_compute.h"

#include <atomic>

namespace eng {

namespace {
std::atomic<GlyphAutoHintHook> g_autoHintHook{nullptr};
}  // namespace

GlyphAutoHintHook SetGlyphAutoHintHook(GlyphAutoHintHook hook) { return g_autoHintHook.exchange(hook); }
GlyphAutoHintHook GetGlyphAutoHintHook() { return g_autoHintHook.load(); }

}  // namespace eng
