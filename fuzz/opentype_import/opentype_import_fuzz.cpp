// Fuzzes OTF_READER::Import: the input is a font file (or collection; the
// first member is read), imported with the open dispatcher's flags and
// then with the outline flags.  Import never throws and never reads past a
// table; every failure is an answer code or a warning.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/otf_reader.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  for (uint32_t flags : {uint32_t{eng::kImportOpenFlags}, uint32_t{eng::kImportOutlineFlags}}) {
    eng::TTF_FILE_RAM stream(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
    uint32_t offset = 0;
    try {
      const std::vector<uint32_t> members = eng::OTF_FONT::MemberOffsets(&stream);
      if (!members.empty()) offset = members.front();
    } catch (const std::exception&) {
      return 0;
    }
    auto font = std::make_unique<eng::FONT>(1);
    eng::OT_DATA layout;
    eng::OTF_READER reader(&layout);
    reader.fontOffset = offset;
    (void)reader.Import(&stream, font.get(), nullptr, 0, flags);
  }
  return 0;
}
