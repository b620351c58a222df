// Arbitrary bytes as GSUB, GPOS and GDEF renumbered for one of three glyph
// orders.  The input: a byte choosing the order (kept, glyphs inserted,
// every third glyph lacking), two 16-bit lengths (GSUB, GPOS), then the
// tables (the rest is GDEF, and read again as a MATH table).  Renumbering
// never changes a table's size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kip/engine/opentype/layout_remap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int order = data[0] % 3;
  size_t gsubSize = size_t{data[1]} << 8 | data[2], gposSize = size_t{data[3]} << 8 | data[4];
  data += 5;
  size -= 5;
  gsubSize = gsubSize < size ? gsubSize : size;
  gposSize = gposSize < size - gsubSize ? gposSize : size - gsubSize;
  const std::vector<uint8_t> gsub(data, data + gsubSize), gpos(data + gsubSize, data + gsubSize + gposSize),
      gdef(data + gsubSize + gposSize, data + size);
  std::vector<int32_t> map(4096);
  for (int32_t g = 0; g < 4096; ++g) map[g] = order == 0 ? g : order == 1 ? g + (g >= 40 ? 3 : 0) : (g % 3 == 2 ? -1 : g);
  const eng::LayoutRemapResult r = eng::RemapLayoutTables(gsub, gpos, gdef, map);
  if (r.ok && ((!r.gsub.empty() && r.gsub.size() != gsub.size()) || (!r.gpos.empty() && r.gpos.size() != gpos.size()) ||
               (!r.gdef.empty() && r.gdef.size() != gdef.size())))
    std::abort();
  std::vector<uint8_t> math;
  std::string why;
  if (eng::RemapMathTable(gdef, map, &math, &why) && math.size() != gdef.size()) std::abort();
  return 0;
}
