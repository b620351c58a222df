// Fuzzes AATKerningReader.  Byte 0: bit 0 the font's 'fvar' mark; the rest
// is the 'kern' table.  The reader stops at a damaged subtable (a read past
// the table is -100); the lookups it added are complete, and value queries
// on what it kept never read outside their copies.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static eng::FONT* font = [] {
    auto* f = new eng::FONT(0);
    for (int i = 0; i < 32; ++i) {
      auto* g = new eng::GLYPH(1);
      char name[16];
      std::snprintf(name, sizeof name, "g%d", i);
      g->SetName(name, 0);
      f->AppendGlyph(g);
    }
    f->info.unitsPerEm = 1000;
    f->tt.unitsPerEm = 2048;
    return f;
  }();
  eng::AATKerningReader reader(data + 1, static_cast<uint32_t>(size - 1));
  eng::OT_DATA layout;
  int converted = 0;
  try {
    reader.ReadKernTable(font, &layout, data[0] & 1, &converted);
  } catch (const eng::Error& e) {
    Check(e.code() == eng::kErrBufferOverrun);
  }
  for (int l = 0; l < layout.lookups.Count(); ++l) {
    const eng::OT_LOOKUP* lookup = *layout.lookups.At(l);
    Check(lookup->subtables.Count() == 1);
    const auto* pair = dynamic_cast<const eng::OT_LSP_PAIR*>(*lookup->subtables.At(0));
    Check(pair != nullptr && pair->format == 2);
    for (const auto& r : pair->pairs) Check(r->first.Count() > 0 && r->second.Count() > 0);
  }
  for (int left = 0; left < 40; left += 3)
    for (int right = 0; right < 40; right += 5) (void)reader.GetKern(left, right, data[0] >> 1);
  layout.ImportKerningFeatures(font, &reader, nullptr);
  return 0;
}
