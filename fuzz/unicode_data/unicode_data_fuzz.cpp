// Parses arbitrary bytes as UnicodeData.txt and asks names and fields
// around every record: no crash, sound answers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/encodings/unicode_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  kip::UnicodeDataStore store;
  store.Parse(std::string(reinterpret_cast<const char*>(data), size));
  int32_t code = -1;
  for (size_t i = 0; i <= store.RecordCount() + 1; ++i) {
    for (int32_t c : {code - 1, code, code + 1, code + 2}) {
      const std::string name = kip::UnicodeStoreCharName(store, c);
      if (c > kip::kUnicodeLast && !name.empty()) std::abort();
      for (int field : {0, 1, 9, 13, 14})
        if (field > 13 && !store.Lookup(c, field, false).empty()) std::abort();
    }
    const int32_t next = store.RecordAbove(code);
    if (next < 0) break;
    if (next <= code) std::abort();  // records ascend
    code = next;
  }
  return 0;
}
