// Reads arbitrary bytes as a Windows bitmap font file: a listing and every
// font either read within its resource or refused with 12030, never a crash.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kip/formats/fon_file.h"
#include "kip/runtime/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  static FailFrame frame;
  const std::span<const uint8_t> bytes(data, size);
  const CaughtFailure caught = CatchFailure([&] {
    for (const FonEntry& e : ListFonFonts(bytes)) {
      if (uint64_t{e.offset} + e.length > size) std::abort();
      FntFont f;
      const CaughtFailure one = CatchFailure([&] {
        if (!ReadFntFont(bytes, e, &f)) return;
        if (f.pixHeight < 1 || f.pixHeight > kFntTallest || f.first > f.last) std::abort();
        if (f.glyphs.size() != static_cast<size_t>(f.last - f.first + 1)) std::abort();
        for (const FntGlyph& g : f.glyphs)
          if (g.columns.size() != static_cast<size_t>((g.width + 7) / 8) * static_cast<size_t>(f.pixHeight)) std::abort();
      });
      if (one.failed && one.code != kFailNoBitmapFonts) std::abort();
    }
  });
  if (caught.failed && caught.code != kFailNoBitmapFonts) std::abort();
  return 0;
}
