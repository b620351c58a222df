// Reads arbitrary bytes as a 'CFF ' table into a fresh FONT.  The result
// is 0 or a negative code; a failure names a glyph only when one failed.
#include <cstddef>
#include <cstdint>

#include "kip/engine/postscript/cff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::FONT font(1);
  eng::CFF_READER reader;
  const int r = reader.ReadCffTable(data, size, &font, nullptr);
  if (r > 0) __builtin_trap();
  if (r == 0 && reader.FailedGlyph() != -1) __builtin_trap();
  return 0;
}
