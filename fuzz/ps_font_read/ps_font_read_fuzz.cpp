// Reads arbitrary bytes as a PostScript font file through PSFontRead.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"

// Copies the input into a heap stream, rewinds it and hands it to the font reader, which may
// refuse it only with the unknown-format failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size > (1u << 16)) return 0;
  // Runs once per process, so the classes, encodings, discarded output and read budget are in
  // place before the first read.
  static const bool ready = [] {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
    XSetOutput([](std::string_view) {});
    SetPSFontReadBudget(50000);
    return true;
  }();
  (void)ready;
  FailFrame frame;
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  // The cap of 65,536 bytes above keeps this cast exact.
  int32_t n = static_cast<int32_t>(size);
  if (n > 0) StreamWrite(heap, &n, data);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  try {
    Obj font = PSFontRead(heap);
    if (font) {
      ObjectRetain(font);
      ObjectRelease(font);
    }
  } catch (const Failure& f) {
    if (f.code() != kFailUnknownFormat) std::abort();
  }
  PSFontReadTakeLog();
  ObjectRelease(heap);
  return 0;
}
