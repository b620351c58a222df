// Parameter-file bytes to a multiple-master set-up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kip/postscript/multi_master.h"
#include "kip/runtime/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size > (1u << 16)) return 0;
  SetMMLogRoutine([](std::string_view) {});
  FailFrame frame;
  MMSetup setup;
  bool flags = false;
  try {
    MMReadSetup(std::string_view(reinterpret_cast<const char*>(data), size), &setup, &flags);
  } catch (const Failure& f) {
    if (f.code() != kFailMMSetup) std::abort();
    return 0;
  }
  // A set-up read is one the writers can use: corners, rising maps, texts
  // within their buffers.
  if (setup.masterCount != (1 << setup.axisCount)) std::abort();
  if (std::strlen(setup.fontName) > 63 || std::strlen(setup.prefix) > 63) std::abort();
  for (int a = 0; a < setup.axisCount; ++a)
    if (setup.axes[a].mapCount < 2 || setup.axes[a].designMin >= setup.axes[a].designMax) std::abort();
  MMValidateSetup(setup);
  const std::string text = MMWriteSetupText(setup);
  MMSetup again;
  MMReadSetup(text, &again, nullptr);
  if (again.masterCount != setup.masterCount || again.primaryCount != setup.primaryCount) std::abort();
  // What was written once is written again the same.
  if (MMWriteSetupText(again) != text) std::abort();
  return 0;
}
