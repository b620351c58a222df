// Runs arbitrary text through a reading executive with a small budget.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"

// Each input gets its own executive with output discarded, and a Failure coded outside 1000 to
// 1011 and 11200 aborts, so the fuzzer keeps that input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size > (1u << 16)) return 0;
  InstallPostScriptClasses();
  XSetOutput([](std::string_view) {});
  FailFrame frame;
  XecutiveOptions options;
  options.budget = 20000;
  Obj x = ObjectRetain(NewXecutive(kClass_Xecutive, options));
  try {
    XBatchText(x, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Failure& f) {
    const int16_t code = f.code();
    if (!((code >= 1000 && code <= 1011) || code == 11200)) std::abort();
  }
  // A tolerated Failure falls through to here, so the retain is balanced.
  ObjectRelease(x);
  return 0;
}
