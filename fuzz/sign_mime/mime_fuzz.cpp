// Fuzzes the MIME reply decoder with the input as a reply, then encodes what
// it decoded into base64 lines and decodes those again: the bytes must come
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kip/sign/mime.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<char> copy(data, data + size);
  int32_t length = 0;
  uint8_t* decoded = sign::DecodeMimeReply(copy.data(), static_cast<int32_t>(size), &length);
  Check(length >= 0 && static_cast<size_t>(length) <= size);
  Check((decoded == nullptr) == (length == 0));
  sign::Base64MimeEncoder encoder(decoded, length);
  std::string text;
  for (const char* line = encoder.NextLine(); line != nullptr; line = encoder.NextLine()) {
    text += line;
    text += "\r\n";
  }
  int32_t againLength = 0;
  uint8_t* again = sign::DecodeMimeReply(text.data(), static_cast<int32_t>(text.size()), &againLength);
  Check(againLength == length);
  for (int32_t i = 0; i < length; ++i) Check(again[i] == decoded[i]);
  std::free(decoded);
  std::free(again);
  return 0;
}
