// Fuzzes the kept programs of the TrueType program set.  The first 16
// bytes are the settings (keep, first function, cut-in, zone cut-off,
// maximum size, scan control, delta base, and the lengths of the kept prep
// and fpgm); the rest is split into prep, fpgm and cvt.  Init and BuildPrep
// run with two stems, two zones and zone deltas; every program stays within
// the cap and never reports an overflow it kept.
#include <cstddef>
#include <cstdint>

#include "kip/engine/hinting/tt_programs.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  auto word = [&](size_t at) { return static_cast<int32_t>(data[at] << 8 | data[at + 1]); };
  eng::TtProgramSettings st;
  st.keep = (data[0] & 1) != 0;
  st.firstFunction = word(1);
  st.cutIn = word(3);
  st.zoneCutoff = word(5);
  st.maxPpem = word(7);
  st.scanControl = data[9];
  st.deltaBase = static_cast<int8_t>(data[10]) * 3;
  const size_t prepLength = static_cast<size_t>(word(11));
  const size_t fpgmLength = static_cast<size_t>(word(13));
  const uint8_t* rest = data + 16;
  size_t left = size - 16;
  const size_t p = prepLength < left ? prepLength : left;
  st.prep.assign(rest, rest + p);
  rest += p;
  left -= p;
  const size_t f = fpgmLength < left ? fpgmLength : left;
  st.fpgm.assign(rest, rest + f);
  rest += f;
  left -= f;
  st.cvt.assign(rest, rest + left);
  if (data[15] & 1) st.prep.resize(eng::kTtProgramCap, 0x21);  // a kept program at the cap

  eng::TTH_INTERPRETER source;
  source.stemsHFU.push_back({160, {}});
  source.stemsVFU.push_back({185, {}});
  source.bottomZonesFU.push_back({0, 20});
  source.topZonesFU.push_back({1120, 30});
  source.zoneDeltas = {{0, static_cast<int16_t>(data[12]), static_cast<int16_t>(static_cast<int8_t>(data[14]))},
                       {1, 20, -1}};
  eng::TT_PROGRAMS programs;
  programs.Init(st);
  programs.SetSource(&source);
  programs.BuildPrep(nullptr);
  kip::fuzzing::Check(!programs.Prep()->Overflowed() && !programs.FontProgram()->Overflowed());
  kip::fuzzing::Check(programs.Prep()->Length() <= eng::kTtProgramCap);
  kip::fuzzing::Check(programs.FontProgram()->Length() <= eng::kTtProgramCap);
  kip::fuzzing::Check(programs.maxFunctionDefs <= 0xFFFF);
  return 0;
}
