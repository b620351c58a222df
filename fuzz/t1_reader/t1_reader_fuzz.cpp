// Reads arbitrary bytes as a Type 1 font program (PFA, PFB or LWFN data)
// with the multiple-master keys allowed and refused: no crash, no leak, and
// a font that is answered is sound enough to walk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/postscript/t1reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (int flags : {0, eng::kT1RefuseMultipleMaster | eng::kT1StandardEncodingKind}) {
    eng::TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    eng::T1READER reader(&stream);
    eng::FONT* font = nullptr;
    reader.ReadFont(&font, nullptr, flags);
    std::unique_ptr<eng::FONT> owned(font);
    if (font == nullptr) continue;
    for (int i = 0; i < font->GlyphCount(); ++i) {
      const eng::GLYPH* g = font->GetGlyph(i);
      if (g == nullptr) __builtin_trap();
      eng::SRECT box;
      g->GetBounds(&box, 0);
    }
  }
  return 0;
}
