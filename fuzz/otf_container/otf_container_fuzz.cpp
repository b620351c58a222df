// Reads arbitrary bytes as an sfnt font with both readers of the table
// library; a font ReadRaw takes is written, read again and written again:
// both writes must succeed and give the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/otf/open_type_font.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  otf::IORamStream in(data, static_cast<int64_t>(size));
  {
    otf::OpenTypeFont font;
    font.Read(in);
  }
  otf::OpenTypeFont font;
  if (!font.ReadRaw(in)) return 0;
  otf::IORamStream first;
  Check(font.Write(first));
  otf::OpenTypeFont again;
  Check(again.ReadRaw(first));
  otf::IORamStream second;
  Check(again.Write(second));
  Check(first.Size() == second.Size());
  const std::vector<uint8_t> a(first.Data(), first.Data() + first.Size());
  const std::vector<uint8_t> b(second.Data(), second.Data() + second.Size());
  Check(a == b);
  return 0;
}
