// Parses the input as a STRINGS table, as a LIST and as a STR resource.
// A LIST line is never empty and holds no line end, and the lines hold no
// more bytes than the input; the STR strings found one by one are the same
// as those found by resuming after the previous one, and each lies inside
// the input.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "kip/app/resources.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::span<const uint8_t> bytes(data, size);
  const kip::StringsTable table = kip::ParseStringsTable(bytes);
  Check(table.size() <= size / 2);

  size_t total = 0;
  for (const std::string& line : kip::SplitListLines(bytes)) {
    Check(!line.empty() && line.find_first_of("\r\n") == std::string::npos);
    total += line.size();
  }
  Check(total <= size);

  size_t offset = 0;
  for (int n = 1; n <= 64; ++n) {
    const auto fresh = kip::FindIndString(bytes, 1, 0, n);
    const auto resumed = kip::FindIndString(bytes, n, offset, n);
    Check(fresh.has_value() == resumed.has_value());
    if (!fresh) break;
    Check(*fresh == *resumed && fresh->second <= size && !fresh->first.empty());
    offset = fresh->second;
  }
  return 0;
}
