// Reads arbitrary bytes as "vendor.dat": no crash, and every vendor listed
// is found again by its name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kip/encodings/vendor_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kip::CVendorInfo list;
  list.Load(std::string_view(reinterpret_cast<const char*>(data), size));
  list.Enumerate([&](const std::string& name, const std::string&) {
    if (!list.CodeForName(name)) __builtin_trap();
    return true;
  });
  return 0;
}
