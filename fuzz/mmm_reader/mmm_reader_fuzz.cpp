// Reads arbitrary bytes as a ".mmm" file into a small two-master font
// (space, A, V encoded by code page 1252; fi and fl unencoded): no crash,
// and every kerning pair afterwards names a glyph of the font with one
// value per master.  Seeds: files WriteMMM wrote for this font and for a
// two-master NimbusSans (kerning, unencoded pairs, named positions).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/postscript/metrics_writers.h"

namespace {

const eng::NAMETABLE& Names() {
  static eng::NAMETABLE* table = [] {
    auto* t = new eng::NAMETABLE();
    t->Add("space", 0x20, 0);
    t->Add("A", 0x41, 0);
    t->Add("V", 0x56, 0);
    t->Rebuild();
    return t;
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto font = std::make_unique<eng::FONT>(1, &Names());
  font->info.unitsPerEm = 1000;
  font->AddAxis("Weight");
  const char* names[] = {"space", "A", "V", "fi", "fl"};
  for (int i = 0; i < 5; ++i) {
    const int16_t widths[2] = {static_cast<int16_t>(200 + 100 * i), static_cast<int16_t>(250 + 100 * i)};
    font->AddGlyphNamed(names[i], widths);
  }
  for (const int parts : {9, 1}) {
    eng::ReadMMMBytes(font.get(), data, size, parts);
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const eng::GLYPH* glyph = font->GetGlyph(g);
      for (int k = 0; k < glyph->KernPairCount(); ++k) {
        const int32_t right = *glyph->kernPartners.At(k);
        if (right < 0 || right >= font->GlyphCount() || glyph->kernValues == nullptr ||
            glyph->kernValues->Count() != glyph->KernPairCount())
          __builtin_trap();
      }
    }
    if (font->instances.size() > 65535) __builtin_trap();
  }
  return 0;
}
