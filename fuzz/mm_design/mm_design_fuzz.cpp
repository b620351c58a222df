// Font dictionary text to multiple-master weights.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kip/postscript/mm_design.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"

// Runs the bytes as a PostScript program, takes the top operand as a font dictionary, and passes
// the design read from it to the weight functions, including master numbers and axis coordinates
// beyond their limits.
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
  // A listed failure above does not end the run. An empty stack gives a null dict, which
  // MMDesignRead must also take.
  Obj dict = XStackDepth(XOperandStack(x)) > 0 ? XPopAny(x) : nullptr;
  MMDesign design;
  const int32_t code = MMDesignRead(dict, &design);
  if (code == 0 && (design.masters < 1 || design.masters > kMMMaxMasters || design.axes > kMMMaxAxes)) std::abort();
  Fixed weights[kMMMaxMasters] = {};
  // With 4 masters, m runs from 0 to 5, one past the count.
  for (int32_t m = 0; m <= design.masters + 1; ++m) MMMasterWeights(design.masters, m, weights);
  int32_t low[kMMMaxAxes] = {}, high[kMMMaxAxes] = {};
  for (int32_t k = 0; k < design.axes; ++k) {
    low[k] = design.rows[static_cast<size_t>(k)].userMin - 1;
    high[k] = design.rows[static_cast<size_t>(k)].userMax + 1;
  }
  // Must succeed exactly when the read returned 0 and found at least one axis.
  if (MMDesignWeights(design, low, weights) != (code == 0 && design.axes > 0)) std::abort();
  MMDesignWeights(design, high, weights);
  ObjectRelease(dict);
  ObjectRelease(x);
  return 0;
}
