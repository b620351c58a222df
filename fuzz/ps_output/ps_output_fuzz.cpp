// Writes fonts read from arbitrary bytes as Type 3 and Type 1 programs and
// reads each program back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

// Font bytes from the input go through PSFontRead, the resulting font may get one glyph name
// replaced, and PSFontProgram writes it in a form the input picks. ReadBack then sends that
// program through PSFontRead again. HeapOf wraps the bytes for both reads in a retained stream set
// back to position 0, which its caller must release.
kip::Obj HeapOf(const uint8_t* data, size_t size) {
  using namespace kip;
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  int32_t n = static_cast<int32_t>(size);
  if (n > 0) StreamWrite(heap, &n, data);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

void ReadBack(const std::string& program) {
  using namespace kip;
  Obj heap = HeapOf(reinterpret_cast<const uint8_t*>(program.data()), program.size());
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size < 2 || size > (1u << 15)) return 0;
  // The initializer runs once per process, so the budget, line end and discarded output set here
  // hold for later inputs too.
  static const bool ready = [] {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
    XSetOutput([](std::string_view) {});
    SetPSFontReadBudget(50000);
    MStreamSetLineEnd(kLineEndLF);
    return true;
  }();
  (void)ready;
  FailFrame frame;
  // Byte 0: the form; byte 1: the length of a glyph name taken from the
  // bytes that follow; the rest is the font program.
  const uint8_t form = data[0];
  // Clamped to the bytes present: with size 10 and a length byte of 200 the name takes 8 bytes and
  // the font stream is empty.
  const size_t nameLength = std::min<size_t>(data[1], size - 2);
  const std::string name(reinterpret_cast<const char*>(data + 2), nameLength);
  Obj heap = HeapOf(data + 2 + nameLength, size - 2 - nameLength);
  Obj font = nullptr;
  try {
    font = PSFontRead(heap);
    if (font) ObjectRetain(font);
  } catch (const Failure& f) {
    if (f.code() != kFailUnknownFormat) std::abort();
  }
  PSFontReadTakeLog();
  ObjectRelease(heap);
  if (!font) return 0;
  static const uint32_t kForms[] = {kPSType3Dialog, kPSType3Dialog | kPSType3Uncompressed,
                                    kPSType3Dialog | kPSType3Absolute, kPSKindMMRaw, kPSKindPfa, kPSKindMMPfb};
  // The whole byte picks the form and its top bit also adds hints: 0x83 is 131, 131 % 6 is 5, so
  // kPSKindMMPfb with kPSType1Hints.
  const uint32_t flags = kForms[form % 6] | ((form & 0x80) ? kPSType1Hints : 0);
  try {
    // InternMName gets a C string, so a name with an embedded NUL would be cut short; such names
    // are skipped.
    if (!name.empty() && name.find('\0') == std::string::npos)
      if (Obj e = TagDictGet(font, tag::Encoding); e && ObjectIsKindOf(e, kClass_PSArray) && PsOpLength(e) > 65)
        PsOpPut(e, 65, InternMName(name.c_str()));
    int32_t em = TagDictGetLong(font, tag::em);
    // The upper bound also keeps em within int16_t for the cast below.
    if (em < 16 || em > 16384) em = 1000;
    PSFontOutputSetup(font, (flags & kPSType3) ? static_cast<int16_t>(em) : 1000, flags);
    EncodingSetDefault(1000);
    // ReadBack catches its own failures and accepts only kFailUnknownFormat, so the wider set
    // below applies to setup and writing.
    ReadBack(PSFontProgram(font, flags));
  } catch (const Failure& f) {
    // Fonts the model refuses (a component cycle) fail clearly.
    if (f.code() != kFailUnknownFormat && f.code() != 11202 && f.code() != -108) std::abort();
  }
  ObjectRelease(font);
  return 0;
}
