#include "kip/engine/font/layout.h"

#include <cstring>

#include <atomic>

#include "kip/engine/errors.h"

namespace eng {

OT_LAYOUT::~OT_LAYOUT() = default;

namespace {
// Set once at start-up, before any reader thread runs; atomic so that a
// late installation is still seen whole.
std::atomic<LayoutFactory> g_layoutFactory{nullptr};
}  // namespace

LayoutFactory SetLayoutFactory(LayoutFactory factory) { return g_layoutFactory.exchange(factory); }

std::unique_ptr<OT_LAYOUT> NewLayoutData() {
  LayoutFactory factory = g_layoutFactory.load();
  if (factory == nullptr) Throw(kErrNotAvailable);
  return factory();
}

bool LayoutKernIsAsRead(const OT_LAYOUT* layout) {
  if (layout == nullptr) return false;
  for (int i = 0; i < layout->FeatureInfoCount(); ++i) {
    if (layout->FeatureInfoTag(i).compare(0, 4, "kern") != 0) continue;
    const char* text = layout->FeatureInfoText(i);
    if (text != nullptr && std::strncmp(text, kKerningAsReadMark, sizeof kKerningAsReadMark - 1) == 0) return true;
  }
  return false;
}

bool LayoutWantsNoKernTable(const OT_LAYOUT* layout) {
  if (!LayoutKernIsAsRead(layout)) return false;
  const char* prolog = layout->PrologText();
  return prolog != nullptr && std::strstr(prolog, kNoKernTableMark) != nullptr;
}

}  // namespace eng
