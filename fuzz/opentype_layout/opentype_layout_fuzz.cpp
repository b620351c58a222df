// Fuzzes the layout reading of one GSUB or GPOS table and every pass that
// follows it.  Byte 0: bit 0 selects GPOS (set) or GSUB, bit 1 reverses the
// chained backtracks; bytes 1..8 are the glyph run (indices modulo the
// font's 64 glyphs, some unnamed); the rest is the table.  Reading answers
// codes and never throws past the list readers; the passes and the
// application finish with bounded runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

std::unique_ptr<eng::FONT> SmallFont() {
  auto font = std::make_unique<eng::FONT>(0);
  for (int i = 0; i < 64; ++i) {
    auto* g = new eng::GLYPH(1);
    if (i % 4 != 3) {
      char name[16];
      std::snprintf(name, sizeof name, i % 8 == 1 ? "g.%d" : "g%d", i);
      g->SetName(name, 0);
    }
    font->AppendGlyph(g);
  }
  font->info.unitsPerEm = 1000;
  font->tt.unitsPerEm = 2048;
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  auto font = SmallFont();
  eng::OT_DATA layout;
  layout.flags = (data[0] & 2) ? eng::OT_BUFFER::kReverseBacktrack : 0;
  layout.Attach(data + 9, static_cast<uint32_t>(size - 9));
  const int kind = (data[0] & 1) ? 1 : 2;
  try {
    layout.ReadLayoutTable(kind, font.get());
  } catch (const eng::Error& e) {
    Check(e.code() == eng::kErrBufferOverrun);  // a header under 10 bytes
    return 0;
  }
  for (int f = 0; f < layout.features.Count(); ++f) {
    const eng::OT_FEATURE* feature = *layout.features.At(f);
    for (int k = 0; k < feature->lookups.Count(); ++k) {
      const int l = *feature->lookups.At(k);
      Check(l >= 0 && l < layout.lookups.Count());
    }
  }
  layout.ImportKerningFeatures(font.get(), nullptr, nullptr);
  layout.MergeClasses();
  for (int c = 0; c < layout.classes.Count(); ++c) Check(layout.classes.At(c)->coverage != nullptr);
  layout.NameSubstitutedGlyphs(font.get(), nullptr);
  layout.KernFeatureToFontKerning(font.get(), 1);

  eng::OT_COVERAGE run;
  for (int i = 1; i <= 8; ++i) run.Append(eng::OT_GLYPHREF(font.get(), data[i] % 64));
  std::vector<eng::OT_POSRECORD> records(static_cast<size_t>(run.Count()));
  for (int i = 0; i < run.Count(); ++i) records[static_cast<size_t>(i)].glyph = run.At(i).glyphIndex;
  for (int l = 0; l < layout.lookups.Count(); ++l) {
    eng::OT_LOOKUP* lookup = *layout.lookups.At(l);
    eng::OT_COVERAGE out;
    lookup->ApplySubstitution(run, out, layout, data[0] >> 4);
    Check(layout.nestedLookups.empty());
    lookup->ApplyPositioning(run, records.data(), layout, 0);
  }
  return 0;
}
