// Reads arbitrary bytes as an 'fvar' table into a fresh FONT: 0 or a
// negative code, and a design of at most four axes.
#include <cstddef>
#include <cstdint>

#include "kip/engine/postscript/cff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::FONT font(1);
  eng::CFF_READER reader;
  const int r = reader.ReadFvarTable(data, size, &font);
  if (r > 0) __builtin_trap();
  if (font.design->AxisCount() > 4) __builtin_trap();
  return 0;
}
