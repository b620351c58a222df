// Input: a mode byte (taken modulo 3), the pattern up to the first newline,
// then texts one per line.  The pattern is compiled and matched against
// every text; the rewritten pattern must stay within the input's bounds and
// every piece must lie inside it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kip/views/glyph_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  SearchExpression e;
  e.mode = data[0] % 3;
  const size_t end = in.find('\n');
  e.text = std::string(in.substr(0, end));
  if (SearchCompile(e)) {
    if (e.text.size() > kSearchPatternMax) std::abort();
    for (const auto& alt : e.alternatives)
      for (const auto& word : alt)
        for (const auto& piece : word)
          if (piece.offset < 0 || piece.length < 0 ||
              static_cast<size_t>(piece.offset) + static_cast<size_t>(piece.length) > e.text.size())
            std::abort();
  }
  std::string_view rest = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view text = rest.substr(0, nl);
    (void)SearchMatchText(text, e);
    if (Utf8Prefix(text, 7).size() > 7) std::abort();
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  SearchFree(e);
  return 0;
}
