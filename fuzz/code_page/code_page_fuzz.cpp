// Converts the input between two text encodings: the first two bytes name
// the source and target indexes (-1 .. 12, so that bad indexes come too),
// the rest is the text.  A conversion from another encoding into UTF-8
// gives valid UTF-8 that converts back into the source encoding; the
// buffer and length forms agree with the whole-text form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "kip/app/text_convert.h"
#include "support/check.h"
#include "support/utf8_check.h"

namespace {

using namespace kip;
using fuzzing::Check;
using fuzzing::ValidUtf8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  const int from = data[0] % 14 - 1;
  const int to = data[1] % 14 - 1;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string out;
  const bool ok = ConvertText(text, from, to, out);
  const bool known = from >= 0 && from < kTextEncodingCount && to >= 0 && to < kTextEncodingCount;
  Check(ok || out.empty());
  Check(!ok || known);
  if (ok && from != to && to == kEncUtf8) {
    // Decoded text is valid UTF-8 and can be written back in its own
    // encoding.  (Equal indexes copy the text unchecked.)
    Check(ValidUtf8(out));
    std::string back;
    Check(ConvertText(out, kEncUtf8, from, back));
  }

  // The terminated forms see the text up to its first NUL.
  const std::string head(text.c_str());
  std::string converted;
  const bool headOk = ConvertText(head, from, to, converted);
  const ptrdiff_t length = ConvertedLength(head.c_str(), from, to);
  Check(length == (headOk ? static_cast<ptrdiff_t>(converted.size()) + 1 : -1));
  char buffer[kFixedTextSize];
  const bool copied = ConvertCodePage(head.c_str(), buffer, sizeof buffer, from, to);
  Check(std::strlen(buffer) < sizeof buffer);
  if (from != to) {
    const bool fits = headOk && converted.size() < sizeof buffer && converted.find('\0') == std::string::npos;
    Check(copied == fits);
    if (copied) Check(converted == buffer);
  }
  return 0;
}
