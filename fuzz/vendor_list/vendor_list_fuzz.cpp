// Reads arbitrary text as a vendor list: every vendor listed is found again
// by its name, and look-ups of any text answer without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/encodings/vendor_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kip::CVendorInfo list;
  list.AddText(text);
  size_t listed = 0;
  list.Enumerate([&](const std::string& name, const std::string& code) {
    ++listed;
    if (name.size() > 1023 || code.empty()) std::abort();
    if (!list.CodeForName(name)) std::abort();
    return true;
  });
  if (listed > list.size()) std::abort();
  (void)list.NameForCode(text.substr(0, 8));
  (void)list.CodeForName(text.substr(0, 64));
  return 0;
}
