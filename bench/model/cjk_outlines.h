// The model of the first 32,767 glyphs of member 0 of NotoSansCJK-Regular.ttc
// with every outline, built once per benchmark program from the fontTools
// dump (untimed), with the test encodings registered.  A smoke run builds
// the model of the first 40 glyphs only.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "common/smoke.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace kip::bench {

struct CjkOutlineModel {
  std::string path;
  kip::testing::FontDump dump;
  std::string error;
  bool ok = false;
  Obj doc = nullptr;
};

inline CjkOutlineModel& CjkOutlines() {
  static CjkOutlineModel cjk = [] {
    CjkOutlineModel c;
    InstallModelClasses();
    SetModelClock(&kip::testing::FixedTestClock);
    kip::testing::TestEncodings encodings;
    if (!kip::testing::RegisterTestEncodings(&encodings, &c.error)) return c;
    c.path = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (c.path.empty()) {
      c.error = "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)";
      return c;
    }
    c.ok = kip::testing::DumpFont(c.path, 0, SmokeLimit(kMaxFontGlyphs, 40), &c.dump, &c.error, true, false);
    if (c.ok) c.doc = kip::testing::BuildFontDocument(c.dump);
    return c;
  }();
  return cjk;
}

}  // namespace kip::bench

// Skips the benchmark with the reason when the model could not be built.
#define NEED_CJK(state)                                  \
  kip::bench::CjkOutlineModel& cjk = kip::bench::CjkOutlines(); \
  if (!cjk.ok) {                                         \
    (state).SkipWithError(cjk.error.c_str());            \
    return;                                              \
  }
