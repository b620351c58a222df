// Feeds arbitrary bytes to TrueType::FontRead and writes the font it reads
// with the direct TrueType writer (the kept tables copied; the option bits
// of the last byte otherwise), then reads the written bytes with
// engine/truetype's TTF.  The writer may refuse a font only with its own
// failure (13040); what it writes must read back whole; nothing it made
// may stay alive.
#include <cstdint>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/formats/direct_truetype.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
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

void WriteOnce(const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj font = nullptr;
  const CaughtFailure f = CatchFailure([&] { font = TrueType::FontRead(heap); });
  ObjectRelease(heap);
  if (f.failed || !font) return;
  Obj doc = ObjectRetain(NewDocument(font));
  const int32_t options = 0x40 | kDirectKeepTables | (size > 0 ? (data[size - 1] & 0x580) << 0 : 0);
  std::vector<uint8_t> bytes;
  const CaughtFailure w = CatchFailure([&] { bytes = WriteTrueTypeFontBytes(font, options); });
  fuzzing::Check(!w.failed || w.code == kFailDirectWrite);
  if (!w.failed) {
    eng::TTF_FILE_RAM in(bytes.data(), static_cast<int64_t>(bytes.size()));
    eng::TTF ttf;
    ttf.input = &in;
    fuzzing::Check(ttf.ReadDirectory(&in, 0) != 0);
    fuzzing::Check(ttf.glyf() != nullptr && ttf.head() != nullptr && ttf.maxp() != nullptr);
  }
  ObjectRelease(doc);
  ObjectRelease(font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  WriteOnce(data, size);
  const size_t live = ObjectLiveCount();
  WriteOnce(data, size);
  fuzzing::Check(ObjectLiveCount() == live);
  return 0;
}
