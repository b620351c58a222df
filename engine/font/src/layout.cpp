#include "kip/engine/font/layout.h"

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

}  // namespace eng
