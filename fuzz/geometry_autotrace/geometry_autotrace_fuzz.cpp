// The first 34 bytes are a parameter block (missing bytes are zero), the
// next four the scale pair (num, den: 16 bits each, little-endian), then
// the width (16 bits) and the height (8 bits) of a picture whose rows are
// the remaining bytes (rows that end early read as paper; the picture may
// claim more rows than there are).  The picture is traced with the block
// as given and with the block scaled for the pair.  Failures are caught;
// crashes, sanitizer reports, hangs and live objects left behind are
// findings.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kip/geometry/fitting/autotrace.h"
#include "kip/geometry/fitting/cfit.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  static const bool ready = [] {
    InstallModelClasses();
    return true;
  }();
  (void)ready;
  if (size < 41) return 0;
  const CFitParams raw = CFitParamsFromBytes(data, 34);
  const uint16_t num = static_cast<uint16_t>(data[34] | (data[35] << 8));
  const uint16_t den = static_cast<uint16_t>(data[36] | (data[37] << 8));
  const uint32_t pair = AutotraceScalePair(num, den);
  AutotracePicture pic;
  pic.width = data[38] | (data[39] << 8);
  pic.height = data[40];
  pic.rowBytes = std::max(1, (pic.width + 7) / 8);
  pic.rows = data + 41;
  pic.size = static_cast<int64_t>(size - 41);
  const size_t live = ObjectLiveCount();
  for (const CFitParams& params : {raw, CFitScaleParams(raw, pair)}) {
    FailFrame frame;
    CatchFailure([&] {
      Obj traced = AutotraceTrace(pic, params, pair, Matrix{}, [](void*) { return false; }, nullptr);
      if (traced) ObjectFree(traced);
    });
  }
  if (ObjectLiveCount() != live) std::abort();
  return 0;
}
