// A text file's bytes through the print decoder: an accepted file gives
// valid UTF-8 without a NUL from a file without a UTF-16 mark; a refused
// one gives an empty text and a message.
#include <cstdint>
#include <span>
#include <string>

#include "kip/dialogs/print_sample.h"
#include "kip/runtime/utf.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text, message;
  const std::span<const uint8_t> bytes(data, size);
  const bool utf16 = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
  if (kip::DecodePrintText(bytes, &text, &message)) {
    std::u32string wide;
    Check(kip::text::Utf8ToUtf32(text, wide));
    if (!utf16) Check(text.find('\0') == std::string::npos);
    Check(text.size() <= 3 * size + 3);
  } else {
    Check(text.empty() && !message.empty());
  }
  return 0;
}
