// Fuzzes OTF_FONT: the input is a font file or a collection.  Each member
// (up to four) has its directory read; a directory that was accepted must
// write without error, the written font must sum to 0xB1B0AFBA when it has
// a 'head', read back with the same tables, and every table must keep its
// bytes (checkSumAdjustment aside).  Writing twice gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/opentype/sfnt.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

std::vector<uint8_t> Bytes(eng::TTF_FILE_RAM& s) {
  const auto* p = static_cast<const uint8_t*>(s.Data());
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + s.Size());
}

uint32_t Sum(const std::vector<uint8_t>& b) { return eng::TableChecksum(b.data(), static_cast<uint32_t>(b.size())); }

void RoundTrip(const uint8_t* data, size_t size, uint32_t offset) {
  eng::TTF_FILE_RAM in(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
  eng::OTF_FONT font;
  font.source = &in;
  font.fontOffset = offset;
  try {
    font.ReadDirectory();
  } catch (const eng::Error&) {
    Check(font.TableCount() == 0);  // a refused directory keeps nothing
    return;
  }
  eng::TTF_FILE_RAM out;
  font.output = &out;
  font.WriteFont(0);  // an accepted directory always writes
  const std::vector<uint8_t> written = Bytes(out);
  if (font.FindTable("head") != nullptr) Check(Sum(written) == 0xB1B0AFBAu);

  eng::TTF_FILE_RAM again;
  font.output = &again;
  font.WriteFont(0);
  Check(Bytes(again) == written);

  eng::TTF_FILE_RAM back(const_cast<uint8_t*>(written.data()), static_cast<int64_t>(written.size()));
  eng::OTF_FONT reread;
  reread.source = &back;
  reread.ReadDirectory();
  Check(reread.TableCount() == font.TableCount());
  for (int i = 0; i < font.TableCount(); ++i) {
    const eng::OTF_TABLE* a = font.Table(i);
    const eng::OTF_TABLE* b = reread.Table(i);
    Check(a->tag == b->tag && a->length == b->length && b->outputOffset == 0);
    std::vector<uint8_t> x(data + a->offset, data + a->offset + a->length);
    std::vector<uint8_t> y(written.data() + b->offset, written.data() + b->offset + b->length);
    if (a->tag.Equals("head")) {
      std::memset(x.data() + 8, 0, 4);
      std::memset(y.data() + 8, 0, 4);
    }
    Check(x == y);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::TTF_FILE_RAM in(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
  std::vector<uint32_t> offsets;
  try {
    offsets = eng::OTF_FONT::MemberOffsets(&in);
  } catch (const eng::Error&) {
    return 0;
  }
  for (size_t i = 0; i < offsets.size() && i < 4; ++i) RoundTrip(data, size, offsets[i]);
  return 0;
}
