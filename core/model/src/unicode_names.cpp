// The Unicode character name look-up behind an installed provider.
#include "kip/model/unicode_names.h"

namespace kip {
namespace {
UnicodeNameProvider gProvider = nullptr;
}

void SetUnicodeNameProvider(UnicodeNameProvider provider) { gProvider = provider; }

std::string UnicodeCharName(int32_t value) {
  if (!gProvider || value < 0 || value > 0x10FFFF) return {};
  std::string name = gProvider(value);
  if (name.size() > kUnicodeNameMax) name.resize(kUnicodeNameMax);  // names are ASCII
  return name;
}

}  // namespace kip
