// Feeds arbitrary bytes to the editor's OpenType-CFF reader
// (ReadOpenTypeFont: the tables, every glyph's charstring, names, kerning
// and class pairs) and writes what it read with the built-in writer.  A
// read answers a font or none; the only failure it may raise is the
// silent cancel of a font with more characters than the editor opens.
// Nothing it made may stay alive.
#include <cstdint>

#include "kip/encodings/encodings.h"
#include "kip/formats/otf_bridges.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/otf/streams.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "support/check.h"
#include "support/heap_input.h"

namespace {

using namespace kip;

bool Setup() {
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdNotdef()}) EncodingGetCode(EncodingNotdef(), id);
  for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
  return true;
}

void ReadOnce(const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj font = nullptr;
  const CaughtFailure f = CatchFailure([&] { font = ReadOpenTypeFont(heap); });
  fuzzing::Check(!f.failed || f.code == kFailStop);
  if (font) {
    Obj doc = ObjectRetain(NewDocument(font));
    otf::IORamStream out;
    const CaughtFailure w = CatchFailure([&] { (void)WriteOpenTypeFontTo(out, font); });
    fuzzing::Check(!w.failed);
    ObjectRelease(doc);
    ObjectRelease(font);
  }
  ObjectRelease(heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  // The first reading makes what lives for the whole program (interned
  // glyph names, indexes); the second must leave nothing behind.
  ReadOnce(data, size);
  const size_t live = ObjectLiveCount();
  ReadOnce(data, size);
  fuzzing::Check(ObjectLiveCount() == live);
  return 0;
}
