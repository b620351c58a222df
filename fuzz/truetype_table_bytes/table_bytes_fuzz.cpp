// Fuzzes the parsed tables on their own bytes: the first input byte picks
// cmap, name, kern, OS/2 or post, the rest is the table.  A table that reads is
// written; what it writes must read again without error and write the
// same bytes a second time (writing is a fixed point of reading).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/kern.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::unique_ptr<eng::TTF_TABLE> NewTable(uint8_t kind) {
  switch (kind % 5) {
    case 0: return std::make_unique<eng::cmapTABLE>(nullptr, 0, 0, 0);
    case 1: return std::make_unique<eng::nameTABLE>(nullptr, 0, 0, 0);
    case 2: return std::make_unique<eng::kernTABLE>(nullptr, 0, 0, 0);
    case 3: return std::make_unique<eng::OS2TABLE>(nullptr, 0, 0, 0);
    default: return std::make_unique<eng::postTABLE>(nullptr, 0, 0, 0);
  }
}

int32_t ReadBytes(eng::TTF_TABLE* table, std::vector<uint8_t>& bytes) {
  uint8_t none = 0;
  eng::TTF_FILE_RAM in(bytes.empty() ? &none : bytes.data(), static_cast<int64_t>(bytes.size()));
  table->SetEntry(static_cast<uint32_t>(bytes.size()), 0, 0);
  const int32_t result = table->ReadFrom(&in);
  table->input = nullptr;
  return result;
}

bool WriteBytes(eng::TTF_TABLE* table, std::vector<uint8_t>* bytes) {
  eng::TTF_FILE_RAM out;
  const int32_t result = table->WriteTo(&out);
  table->output = nullptr;
  const auto* p = static_cast<const uint8_t*>(out.Data());
  bytes->assign(p, p + (p != nullptr ? out.Size() : 0));
  return result == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  auto table = NewTable(data[0]);
  ReadBytes(table.get(), bytes);
  if (table->status == eng::kTTEmpty) return 0;
  // Whatever was kept of a damaged table is written like any other.
  table->SetStatus(eng::kTTModified);
  std::vector<uint8_t> first;
  if (!WriteBytes(table.get(), &first)) return 0;  // too large for the format's 16-bit fields

  auto again = NewTable(data[0]);
  Check(ReadBytes(again.get(), first) == 1);
  again->SetStatus(eng::kTTModified);
  std::vector<uint8_t> second;
  Check(WriteBytes(again.get(), &second));
  Check(first == second);
  return 0;
}
