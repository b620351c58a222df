// Feeds arbitrary bytes to FMRW::FMReadBytes with each content flag.  A read
// may fail only with the damaged-file failure (11501, PFM tables past the
// end and the like) or the range failure of the ascent and descent; a
// second read of the same bytes must leave nothing behind.
#include <cstdint>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/formats/afm_metrics.h"
#include "kip/formats/metrics_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "support/check.h"

namespace {

using namespace kip;

bool Setup() {
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdNotdef(), EncIdStandard(), EncIdMacintosh()})
    EncodingGetCode(EncodingNotdef(), id);
  return true;
}

void ReadOnce(const std::string& bytes, int32_t flags) {
  Obj target = NewDefaultFont(kClass_OutlineFont);
  Obj doc = ObjectRetain(NewDocument(target));
  TagDictPutObj(target, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
  TagDictPutObj(target, tag::kernPairs, kTagPutAdopt, NewKerning());
  const CaughtFailure g = CatchFailure([&] { FMRW::FMReadBytes(target, bytes, flags); });
  fuzzing::Check(!g.failed || g.code == kFailAscentDescentRange || g.code == kFailUnknownFormat);
  ObjectRelease(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadOnce(bytes, kMetricsWidths | kMetricsKerning);
  const size_t live = ObjectLiveCount();
  for (int32_t flags : {kMetricsWidths, kMetricsKerning, kMetricsHeader, kMetricsWidths | kMetricsKerning | kMetricsHeader})
    ReadOnce(bytes, flags);
  fuzzing::Check(ObjectLiveCount() == live);
  return 0;
}
