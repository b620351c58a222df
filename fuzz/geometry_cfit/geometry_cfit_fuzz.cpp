// The first 34 bytes are a parameter block (missing bytes are zero), the
// rest 8-byte samples (x, y, mark, angle, pressure, little-endian) - marks
// are taken as given, so passes meet anchors the classification did not
// make.  Each input runs in mode -1, mode 0 (plain input: a block whose
// smoothInput is 0 fits as a traced outline) and mode 1.  Failures are
// caught; crashes, sanitizer reports,
// hangs and live objects left behind are findings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  const CFitParams params = CFitParamsFromBytes(data, static_cast<int32_t>(std::min<size_t>(size, 34)));
  std::vector<CFitPoint> base;
  for (size_t at = 34; at + 8 <= size && base.size() < 4000; at += 8) {
    CFitPoint p;
    std::memcpy(&p, data + at, 8);
    base.push_back(p);
  }
  const size_t live = ObjectLiveCount();
  for (int16_t mode : {int16_t{-1}, int16_t{0}, int16_t{1}}) {
    std::vector<CFitPoint> samples = base;
    CFitPoint* buffer = samples.data();
    FailFrame frame;
    CatchFailure([&] {
      Obj path = CFitPath(&params, &buffer, mode, nullptr, static_cast<int16_t>(1 + (size % 16)),
                          static_cast<int32_t>(samples.size()));
      ObjectFree(path);
    });
  }
  if (ObjectLiveCount() != live) std::abort();
  return 0;
}
