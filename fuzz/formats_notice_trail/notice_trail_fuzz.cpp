// Wraps arbitrary bytes as the 'cvt ' table of a minimal sfnt (with the
// 'cmap' and 'head' the reader needs) and reads its notice trail: the answer
// is an array of strings or none, and nothing may stay alive.
#include <cstdint>
#include <vector>

#include "kip/formats/format_stubs.h"
#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "support/check.h"

namespace {

using namespace kip;

void Put(std::vector<uint8_t>* b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Font(const uint8_t* cvt, size_t size) {
  std::vector<uint8_t> cmap = {0, 0, 0, 0};
  std::vector<uint8_t> head(54, 0);
  head[18] = 0x03, head[19] = 0xE8;  // unitsPerEm 1000
  std::vector<uint8_t> b;
  Put(&b, 0x00010000, 4);
  Put(&b, 3, 2);
  Put(&b, 0, 4);  // searchRange, entrySelector
  Put(&b, 0, 2);  // rangeShift
  uint32_t at = 12 + 3 * 16;
  const std::pair<uint32_t, size_t> tables[] = {{0x636D6170, cmap.size()}, {0x63767420, size}, {0x68656164, head.size()}};
  for (const auto& [tag, length] : tables) {
    Put(&b, tag, 4);
    Put(&b, 0, 4);
    Put(&b, at, 4);
    Put(&b, static_cast<uint32_t>(length), 4);
    at += static_cast<uint32_t>((length + 3) & ~size_t{3});
  }
  auto append = [&](const uint8_t* p, size_t n) {
    b.insert(b.end(), p, p + n);
    while (b.size() % 4) b.push_back(0);
  };
  append(cmap.data(), cmap.size());
  append(cvt, size);
  append(head.data(), head.size());
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallModelClasses(), true);
  (void)installed;
  if (size > (1u << 16)) return 0;
  FailFrame frame;
  const std::vector<uint8_t> font = Font(data, size);
  SfntGlyphReader r;
  SfntReaderOpen(&r, font.data(), font.size(), nullptr, 0, 1000 << 16, 0);
  const size_t live = ObjectLiveCount();
  Obj trail = SfntGetNoticeTrail(&r);
  if (trail) ObjectRelease(ObjectRetain(trail));
  fuzzing::Check(ObjectLiveCount() == live);
  SfntReaderClose(&r);
  return 0;
}
