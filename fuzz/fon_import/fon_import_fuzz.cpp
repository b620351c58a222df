// Reads arbitrary bytes as a ".fon": the listing and every listed FNT
// resource.  No crash, no read outside the bytes, and every font read is
// consistent (one glyph per code, rows matching widths and height), so that
// writing it again succeeds or fails cleanly.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kip/formats/fon_file.h"
#include "kip/runtime/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  const std::vector<uint8_t> bytes(data, data + size);
  std::vector<FonEntry> entries;
  int16_t failure = 0;
  if (!ListFonFonts(bytes, &entries, &failure)) {
    if (failure != kFailNoBitmapFonts) __builtin_trap();
    return 0;
  }
  for (const FonEntry& e : entries) {
    FntFont f;
    if (!ReadFntResource(bytes, e, &f, &failure)) continue;
    if (f.glyphs.size() != size_t{f.lastChar} - f.firstChar + 1u || f.pixHeight == 0) __builtin_trap();
    for (const FntGlyph& g : f.glyphs)
      if (g.rows.size() != (g.width + 7u) / 8 * f.pixHeight) __builtin_trap();
    FailFrame frame;
    (void)CatchFailure([&] { (void)BuildFonFile({f}, "fuzz"); });
  }
  return 0;
}
