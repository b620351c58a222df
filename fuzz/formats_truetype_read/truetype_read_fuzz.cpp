// Feeds arbitrary bytes to TrueType::FontRead (a collection takes its first
// member) and to FMStreamRead with every flag.  A read may fail only with the
// format failure 11501 (or a short read of the stream, -201); nothing it made
// may stay alive.
#include <cstdint>

#include "kip/encodings/encodings.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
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
  const CaughtFailure f = CatchFailure([&] { font = TrueType::FontRead(heap); });
  fuzzing::Check(!f.failed || f.code == kFailUnknownFormat || f.code == kFailShortInput);
  if (font) ObjectRelease(ObjectRetain(NewDocument(font)));

  Obj target = NewDefaultFont(kClass_OutlineFont);
  Obj doc = ObjectRetain(NewDocument(target));
  TagDictPutObj(target, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
  Send<sel::MStreamSetPosition_t>(heap, 0);
  const CaughtFailure g = CatchFailure([&] { TrueType::FMStreamRead(target, heap, 0x13); });
  fuzzing::Check(!g.failed);
  ObjectRelease(doc);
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
