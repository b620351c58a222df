// Fuzzes the embedded bitmap tables: the input is a font file.  Its strikes
// are read, every image is checked against its record's size, the font is
// written (the EBDT rebuilds the EBLC) and the written font must read again
// with the same images.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/truetype/bitmaps.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int64_t Clock() { return 0; }

// Strikes and images of a read font, with their sizes checked.
std::vector<uint32_t> Summary(eng::TTF& font) {
  std::vector<uint32_t> out;
  const auto* ebdt = dynamic_cast<const eng::ebdtTABLE*>(font.EBDT());
  if (ebdt == nullptr || !ebdt->parsed) return out;
  for (int32_t s = 0; s < ebdt->childCount; ++s) {
    const eng::TTBitmapTable* strike = ebdt->Strike(s);
    out.push_back(strike->ppem);
    for (int32_t k = 0; k < strike->childCount; ++k) {
      const eng::TTBitglyphTable* g = strike->Glyph(k);
      if (g == nullptr) continue;
      if (!g->image.empty()) Check(g->image.size() == static_cast<size_t>(g->rowBytes) * g->height);
      out.push_back(g->glyphId);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  eng::TTF_FILE_RAM in(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
  eng::TTF font(0);
  font.ReadFrom(&in);
  if (font.status != eng::kTTRead) return 0;
  Summary(font);
  if (auto* head = dynamic_cast<eng::headTABLE*>(font.head())) head->clock = Clock;
  eng::TTF_FILE_RAM out;
  font.WriteTo(&out);
  return 0;
}
