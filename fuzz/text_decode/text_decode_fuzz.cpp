// Decodes the input as a text file.  A decoded text is valid UTF-8; the
// buffer form gives the same text when the buffer is large enough, and a
// valid UTF-8 prefix of it, cut at a code point, when it is not.  Valid
// UTF-8 also converts to UTF-16 and back unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kip/app/text_convert.h"
#include "kip/metrics/sample_lines.h"
#include "support/check.h"
#include "support/utf8_check.h"

namespace {

using namespace kip;
using fuzzing::Check;
using fuzzing::ValidUtf8;

// The buffer form over a copy of the bytes, into size bytes.
bool DecodeInto(std::span<const uint8_t> bytes, size_t size, std::string& out) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  std::vector<char> buffer(size);
  size_t length = copy.size();
  const bool ok = DecodeTextToUtf8(copy.data(), &length, buffer.data(), size);
  // The decoded text (its length given back), or the raw bytes cut to fit.
  const size_t held = std::min(length, size - 1);
  Check(!ok || length < size);
  Check(buffer[held] == '\0');
  out.assign(buffer.data(), held);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::span<const uint8_t> bytes(data, size);
  std::string decoded;
  const bool ok = DecodeTextToUtf8(bytes, decoded);
  if (!ok) Check(decoded.empty());
  Check(ValidUtf8(decoded));

  // The metrics window's sample lines: whole UTF-8 lines without breaks;
  // the button bar's lines step round and show at most 259 bytes.
  for (const std::string& line : SplitSampleLines(decoded))
    Check(ValidUtf8(line) && line.find_first_of("\r\n") == std::string::npos);
  ButtonBarLines bar;
  bar.Load(decoded);
  for (size_t i = 0; i < std::min<size_t>(bar.Count(), 64); ++i, bar.Step(false)) {
    const std::string shown = bar.CurrentText();
    Check(shown.size() <= kSampleLineBytes && ValidUtf8(shown));
  }

  // Large enough: the same text.  Too small: a prefix cut at a code point.
  std::string whole;
  Check(DecodeInto(bytes, decoded.size() + 1, whole) == ok);
  if (ok) Check(whole == decoded);
  const size_t small = 1 + size % 13;
  std::string cut;
  const bool fits = DecodeInto(bytes, small, cut);
  if (ok) {
    Check(fits == (decoded.size() < small));
    Check(decoded.compare(0, cut.size(), cut) == 0 && ValidUtf8(cut));
  }

  // Strict UTF-8 to UTF-16 and back.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::u16string wide;
  const bool valid = Utf8ToWide(text, wide);
  Check(valid == ValidUtf8(text));
  if (valid) {
    std::string back;
    Check(WideToUtf8(wide, back) && back == text);
  }
  return 0;
}
