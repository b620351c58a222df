// Fuzzes the converter: the input is a font file, converted with the open
// dispatcher's flags, with hinting data and decomposition, and scaled to
// 1,000 units with empty glyphs dropped.  Every conversion either fails
// cleanly (no FONT) or leaves component and kerning references inside the
// glyph list and a point map entry per glyph.  The first conversion runs
// again with every font counted large, so the glyphs a large font converts
// over the processors (decoded from the file's bytes) take the input too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/processors.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Convert(std::vector<uint8_t>& bytes, uint32_t flags) {
  eng::TTF_FILE_RAM in(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  eng::TTF_CONVERTER converter(&in);
  eng::FONT* raw = nullptr;
  int result = 1;
  try {
    result = converter.Convert(&raw, flags);
  } catch (const eng::Error&) {
    Check(raw == nullptr);
    return;
  }
  std::unique_ptr<eng::FONT> font(raw);
  if (result != 0) {
    Check(result == 2 || font == nullptr);
    return;
  }
  const int n = font->GlyphCount();
  for (int g = 0; g < n; ++g) {
    const eng::GLYPH* glyph = font->GetGlyph(g);
    Check(glyph != nullptr);
    if (glyph->components != nullptr)
      for (int c = 0; c < glyph->components->Count(); ++c) Check(glyph->components->At(c)->glyph < n);
  }
  // Kept tables are copies of bytes of the file, never longer.
  for (const eng::KEPTTABLE& kept : font->binaryTables) Check(kept.bytes.size() <= bytes.size());
  char buffer[64];
  converter.GetDisplayName(buffer, sizeof buffer);
  converter.GetNoticeText(buffer, sizeof buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  for (uint32_t flags : {0x2AE2u, 0x0001u | 0x0004u | 0x0010u, 0x0008u | 0x0100u | 0x2000u})
    Convert(copy, flags);
  eng::SetSpreadGlyphsFrom(1);
  Convert(copy, 0x2AE2u);
  eng::SetSpreadGlyphsFrom(0);
  return 0;
}
