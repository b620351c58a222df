// Fuzzes 'fvar' and 'gvar': the input is a font file, converted with
// quadratic outlines; its 'fvar' adds axes and its 'gvar' writes the corner
// masters through the converter's point maps.  Failures are engine errors,
// never a read past the table or a write past a glyph.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/opentype/variations.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  eng::TTF_FILE_RAM in(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
  eng::TTF_CONVERTER converter(&in);
  eng::FONT* raw = nullptr;
  try {
    if (converter.Convert(&raw, 0) != 0) return 0;
  } catch (const eng::Error&) {
    return 0;
  }
  std::unique_ptr<eng::FONT> font(raw);
  eng::TTF_FILE_RAM source(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
  try {
    eng::OTF_FONT otf;
    otf.source = &source;
    otf.ReadDirectory();
    for (const char* tag : {"fvar", "gvar"}) {
      const eng::OTF_TABLE* entry = otf.FindTable(tag);
      if (entry == nullptr) continue;
      if (tag[0] == 'f') {
        eng::FVAR_TABLE fvar;
        fvar.owner = &otf;
        fvar.offset = entry->offset;
        fvar.length = entry->length;
        fvar.font = font.get();
        fvar.Read(nullptr);
      } else {
        eng::GVAR_TABLE gvar;
        gvar.owner = &otf;
        gvar.offset = entry->offset;
        gvar.length = entry->length;
        gvar.font = font.get();
        gvar.pointMaps = &converter.pointMaps;
        gvar.Read(nullptr);
      }
    }
  } catch (const eng::Error&) {
  }
  return 0;
}
