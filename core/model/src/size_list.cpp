// Bitmap size lists as text.
#include "kip/model/size_list.h"

#include <algorithm>

namespace kip {

// Turns comma-separated text into a sorted list of distinct numbers and back. ParseSizeList
// collects characters into tokens, and each goes through the token reader and the sorted insert
// into a working list. Results point opposite ways: ParseSizeList returns true for failure, the
// token reader true for success.
bool SizeListContains(const std::vector<int16_t>& values, int16_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

void SizeListInsert(std::vector<int16_t>* values, int16_t value, size_t n) {
  // At most n - 1 values fit: with n = 3, "12,9,4" gives 9 and 12, and the 4 is dropped without an
  // error.
  if (n == 0 || values->size() >= n - 1) return;
  values->insert(std::lower_bound(values->begin(), values->end(), value), value);
}

bool SizeListParseToken(const std::string& token, const std::vector<int16_t>& values, int16_t* value,
                        bool limitToBytes) {
  // Four characters cap the value at 9999, so the int16_t cast below cannot lose anything.
  if (token.size() > 4) return false;
  // The decimal reading: a sign first, then digits; a "-" after digits ends the number.
  int v = 0;
  bool negative = false, digits = false;
  for (char c : token) {
    if (c == '-') {
      if (digits) break;
      negative = true;
    } else {
      v = v * 10 + (c - '0');
      digits = true;
    }
  }
  if (negative) v = -v;
  if (limitToBytes && (v < 1 || v > 255)) return false;
  const auto s = static_cast<int16_t>(v);
  if (SizeListContains(values, s)) return false;
  *value = s;
  return true;
}

bool ParseSizeList(const std::string& text, std::vector<int16_t>* values, size_t n, bool limitToBytes) {
  if (text.empty() || n == 0) return true;
  std::vector<int16_t> list;
  auto take = [&](const std::string& token) {
    int16_t v = 0;
    if (!SizeListParseToken(token, list, &v, limitToBytes)) return false;
    SizeListInsert(&list, v, n);
    return true;
  };
  std::string token;
  for (char c : text) {
    if (c == ' ') continue;
    if ((c >= '0' && c <= '9') || c == '-') {
      token += c;
    } else if (c == ',') {
      if (!take(token)) return true;
      token.clear();
    } else {
      return true;
    }
  }
  // The last token has no comma behind it. Until it is accepted the caller's list stays as it was.
  if (!take(token)) return true;
  *values = std::move(list);
  return false;
}

std::string FormatSizeList(const std::vector<int16_t>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  return text;
}

}  // namespace kip
