// Fuzzes hint text.  The input is the file's text; it is read by a free
// interpreter and by one bound to a four-point glyph.  A text that reads
// must write again and read back to the same zones, stems and commands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "support/check.h"

namespace {

std::string Program(const eng::TTH_INTERPRETER& in) {
  std::string s;
  for (int i = 0; i < in.commands.Count(); ++i) {
    const eng::TTH_COMMAND* c = *in.commands.At(i);
    s += std::to_string(c->kind);
    for (int k = 0; k < c->count; ++k) s += " " + std::to_string(c->points[k]);
    s += ";";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  eng::TTH_INTERPRETER free;
  if (free.ParseHintText(text) == eng::kTthTextOk) {
    free.Run(12, true);
    const std::string again = free.HintText();
    eng::TTH_INTERPRETER back;
    kip::fuzzing::Check(back.ParseHintText(again) == eng::kTthTextOk);
    kip::fuzzing::Check(Program(back) == Program(free));
    kip::fuzzing::Check(back.HintText() == again);
  }
  static const std::unique_ptr<eng::GLYPH> glyph = [] {
    auto g = std::make_unique<eng::GLYPH>(1);
    const eng::SPOINT pts[4] = {{10, 0}, {10, 700}, {90, 700}, {90, 0}};
    for (int i = 0; i < 4; ++i) {
      eng::NODE n(1, i == 0 ? eng::kNodeMove : eng::kNodeLine, &pts[i]);
      g->AppendNode(&n);
    }
    g->Metrics(0).x = 100;
    return g;
  }();
  eng::TTH_INTERPRETER bound;
  bound.Attach(nullptr, glyph.get());
  if (bound.ParseHintText(text) == eng::kTthTextOk) {
    kip::fuzzing::Check(bound.PointCount() == 6);
    bound.Run(9, true);
  }
  return 0;
}
