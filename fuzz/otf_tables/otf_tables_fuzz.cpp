// Table bytes for one class of the table library.  The first byte picks
// the class (head, hhea, maxp, hmtx, kern, DSIG, name, OS/2, post, cmap);
// for hmtx the next four bytes are the glyph count and the long-metric
// count of the font, for post and cmap the next two the glyph count.  The
// rest is the table, read at offset 4 with its true checksum; a table that
// reads is written, and what it wrote must read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/otf/cmap_table.h"
#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/kern_table.h"
#include "kip/otf/name_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/os2_table.h"
#include "kip/otf/post_table.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

uint32_t Sum(const std::vector<uint8_t>& b, size_t from, size_t n, bool head) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t at = i + k;
      const bool adjustment = head && at >= 8 && at < 12;
      w = (w << 8) | (at < n && !adjustment ? b[from + at] : 0);
    }
    s += w;
  }
  return s;
}

constexpr int kKinds = 10;

std::unique_ptr<otf::FontTable> Make(uint8_t kind) {
  switch (kind % kKinds) {
    case 0: return std::make_unique<otf::HEADTable>();
    case 1: return std::make_unique<otf::HHEATable>();
    case 2: return std::make_unique<otf::MAXPTable>();
    case 3: return std::make_unique<otf::HMTXTable>();
    case 4: return std::make_unique<otf::KERNTable>();
    case 5: return std::make_unique<otf::DSIGTable>();
    case 6: return std::make_unique<otf::NAMETable>();
    case 7: return std::make_unique<otf::OS2Table>();
    case 8: return std::make_unique<otf::POSTTable>();
    default: return std::make_unique<otf::CMAPTable>();
  }
}

// Reads table bytes placed at offset 4 of a padded stream.
bool ReadAt4(otf::FontTable& table, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), bytes, bytes + n);
  while (b.size() % 4 != 0) b.push_back(0);
  otf::IORamStream s(b.data(), static_cast<int64_t>(b.size()));
  table.SetEntry(Sum(b, 4, n, table.Tag() == otf::TagOf("head")), 4, static_cast<uint32_t>(n));
  return table.Read(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0];
  ++data, --size;
  otf::OpenTypeFont font;
  if (kind % kKinds == 8 || kind % kKinds == 9) {
    if (size < 2) return 0;
    static_cast<otf::MAXPTable*>(font.Find(otf::TagOf("maxp"), true))->SetNumGlyphs(uint16_t((data[0] << 8) | data[1]));
    data += 2, size -= 2;
  }
  if (kind % kKinds == 3) {
    if (size < 4) return 0;
    static_cast<otf::MAXPTable*>(font.Find(otf::TagOf("maxp"), true))->SetNumGlyphs(uint16_t((data[0] << 8) | data[1]));
    static_cast<otf::HHEATable*>(font.Find(otf::TagOf("hhea"), true))
        ->SetNumberOfHMetrics(uint16_t((data[2] << 8) | data[3]));
    data += 4, size -= 4;
  }
  if (size > (1u << 24)) return 0;
  std::unique_ptr<otf::FontTable> table = Make(kind);
  if (!ReadAt4(*table, data, size)) return 0;
  otf::IORamStream out;
  const uint8_t lead[4] = {};
  out.Write(lead, 4);
  table->SetOffset(4);
  Check(table->Write(out));
  std::unique_ptr<otf::FontTable> back = Make(kind);
  Check(ReadAt4(*back, out.Data() + 4, table->Length()));
  return 0;
}
