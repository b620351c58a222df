// Reads arbitrary bytes as an EPS drawing through XReadEPS.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/postscript/eps_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"

// Sets up the classes, encodings and read budget once per process, then reads each input of up to
// 65536 bytes as a drawing and releases the resulting path and style. A Failure is tolerated only
// if its code is on a fixed list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size > (1u << 16)) return 0;
  static const bool ready = [] {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallEPSReadClasses();
    XSetOutput([](std::string_view) {});
    SetEPSReadBudget(50000);
    return true;
  }();
  (void)ready;
  FailFrame frame;
  Obj style = nullptr;
  FixRect rect{0, 0, 1000 << 16, 1000 << 16};
  try {
    Obj path = ReadEPSBytes(std::string_view(reinterpret_cast<const char*>(data), size), &style, &rect, 1000);
    ObjectRelease(path);
    ObjectRelease(style);
  } catch (const Failure& f) {
    const int16_t c = f.code();
    // Both ends of 1000 to 1011 are accepted. An exception that is not a Failure passes this
    // handler and ends the run as well.
    if (c != kFailPathTooComplex && c != kFailUnknownFormat && !(c >= 1000 && c <= 1011) && c != 11200) std::abort();
  }
  return 0;
}
