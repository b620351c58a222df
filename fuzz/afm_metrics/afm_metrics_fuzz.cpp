// Feeds arbitrary bytes to AFMReadMetrics with widths, kerning and the
// ascender and descender asked.  A read may fail only with the range
// failure of the ascender and descender; a second read of the same bytes
// must leave nothing behind.
#include <cstdint>

#include "kip/encodings/encodings.h"
#include "kip/formats/afm_metrics.h"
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
  return true;
}

void ReadOnce(const uint8_t* data, size_t size, int32_t flags) {
  Obj heap = ObjectRetain(fuzzing::HeapWith(data, size));
  Obj target = NewDefaultFont(kClass_OutlineFont);
  Obj doc = ObjectRetain(NewDocument(target));
  TagDictPutObj(target, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
  const CaughtFailure g = CatchFailure([&] { AFMReadMetrics(target, heap, flags); });
  fuzzing::Check(!g.failed || g.code == kFailAscentDescentRange);
  ObjectRelease(doc);
  ObjectRelease(heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  ReadOnce(data, size, kMetricsWidths | kMetricsKerning | kMetricsHeader);
  const size_t live = ObjectLiveCount();
  ReadOnce(data, size, kMetricsWidths | kMetricsKerning | kMetricsHeader);
  ReadOnce(data, size, kMetricsHeader);
  fuzzing::Check(ObjectLiveCount() == live);
  return 0;
}
