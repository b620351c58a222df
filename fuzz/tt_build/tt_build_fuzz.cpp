// Fuzzes the TrueType build.  Byte 0 picks the build options, bytes 1 and 2
// give the FONT's em (big-endian), byte 3 the number of glyphs (0 .. 16);
// the rest is the FONT's TrueType settings (the tagged block) followed by
// that many glyph bodies.  Whatever the bytes, the build finishes with a
// status and never reads or writes outside its data (ASan).
#include <cstddef>
#include <cstdint>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/truetype/streams.h"

namespace {

constexpr uint32_t kOptionSets[8] = {
    eng::TTB_UNICODE,
    eng::TTB_UNICODE | eng::TTB_KERN | eng::TTB_KEEP_ORDER,
    eng::TTB_UNICODE | eng::TTB_HINTING | eng::TTB_KEEP_INSTRUCTIONS,
    eng::TTB_UNICODE | eng::TTB_HINTING | eng::TTB_KEEP_INSTRUCTIONS | eng::TTB_KERN | eng::TTB_SLANT,
    0,
    eng::TTB_UNICODE | eng::TTB_SPACER_MODE,
    eng::TTB_UNICODE | eng::TTB_LATIN1_ONLY | eng::TTB_NO_DEVICE_METRICS,
    eng::TTB_UNICODE | eng::TTB_HINTING | eng::TTB_VISUAL_HINTS | eng::TTB_AUTOHINT | eng::TTB_BITMAPS,
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  try {
    eng::FONT font(1);
    font.info.unitsPerEm = static_cast<uint16_t>((data[1] << 8) | data[2]);
    eng::BYTESTREAM s;
    s.Attach(data + 4, static_cast<int>(size - 4));
    font.tt.ReadTaggedBlock(&s);
    const int count = data[3] % 17;
    for (int i = 0; i < count; ++i) {
      auto* g = new eng::GLYPH(1);
      font.AppendGlyph(g);
      if (eng::ReadGlyphBody(g, &s) != 1) break;
    }
    eng::TTF_FILE_RAM out;
    eng::TTF_BUILDER builder(&out);
    const int32_t status = builder.Build(&font, nullptr, nullptr, kOptionSets[data[0] % 8], nullptr, nullptr);
    Check(status >= eng::kTtBuildOk && status <= eng::kTtBuildWriteFailed);
    Check(status == eng::kTtBuildOk || status == eng::kTtBuildWriteFailed || out.Size() == 0);
  } catch (const eng::Error&) {
    // A damaged stream may be refused by its reader.
  }
  return 0;
}
