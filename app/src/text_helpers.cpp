// In-place routines on NUL-terminated 8-bit text.
#include "kip/app/text_helpers.h"

#include <cstring>

namespace kip {

bool IsLineEnd(const char* text, size_t* cursor) {
  if (!text || !cursor) return false;
  const char c = text[*cursor];
  // The cursor stays on the terminator, so repeated calls cannot walk past the end of the text.
  if (c == '\0') return true;
  if (c == '\n') {
    ++*cursor;
    return true;
  }
  // "\r\n" counts as one line end: a cursor of 3 on the '\r' becomes 5. Reading one character
  // ahead is within the text, as that is at worst the terminator.
  if (c == '\r') {
    *cursor += text[*cursor + 1] == '\n' ? 2 : 1;
    return true;
  }
  return false;
}

void TrimTrailingZeros(char* text) {
  // Without a point the zeros are part of the number, so "100" stays as it is. "1.500" becomes
  // "1.5", and "2.00" loses its point too and becomes "2".
  if (!text || !std::strchr(text, '.')) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
}

char* UpperCaseText(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) {
    // ASCII letters only; the bytes of longer UTF-8 sequences are left alone.
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  }
  return text;
}

bool ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& out) {
  // The three views must not point into out, which is cleared before they are read.
  out.clear();
  // An empty search would match at every position without moving pos, and the loop would never
  // end.
  if (search.empty()) {
    out.assign(text);
    return false;
  }
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(search, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out.append(replacement);
    // The search resumes after the match and never looks at inserted text: replacing "aa" with "b"
    // in "aaa" gives "ba".
    pos = hit + search.size();
  }
  out.append(text, pos, std::string_view::npos);
  return out != text;
}

bool ReplaceAllText(const char* text, const char* search, const char* replacement, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!text) return false;
  std::string result;
  const bool changed = ReplaceAllText(text, search ? search : "", replacement ? replacement : "", result);
  const size_t n = result.size() < size ? result.size() : size - 1;
  std::memcpy(out, result.data(), n);
  out[n] = '\0';
  // False also when the result was cut, although out then holds the part that fits.
  return changed && n == result.size();
}

void TrimTrailingSpaces(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void TrimLeadingSpaces(char* text) {
  if (!text) return;
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  // The ranges overlap, which memmove allows; the + 1 carries the terminator along.
  if (lead) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
}

void StripChars(char* text, unsigned flags, const char* remove, const char* keep) {
  if (!text || !*text) return;
  const bool haveRemove = remove && *remove;
  const bool haveKeep = keep && *keep;
  // The write position never passes the read position, so the text can be filtered in place.
  char* w = text;
  for (const char* r = text; *r; ++r) {
    const unsigned char c = static_cast<unsigned char>(*r);
    bool drop = false;
    if ((flags & kStripControl) && c < 32) drop = true;
    if ((flags & kStripSpace) && c == 32) drop = true;
    if ((flags & kStripDigit) && c >= '0' && c <= '9') drop = true;
    // c > 122 also covers the bytes from 128 up, so non-ASCII text is dropped with the punctuation
    // unless keep lists it.
    if ((flags & kStripPunctuation) &&
        ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || c > 122))
      drop = true;
    if (haveRemove && std::strchr(remove, c)) drop = true;
    // Tested last, so keep overrides the flags and remove: "a 1" with the space and digit flags
    // and keep "1" gives "a1".
    if (haveKeep && std::strchr(keep, c)) drop = false;
    if (!drop) *w++ = *r;
  }
  *w = '\0';
}

void StripControlAndSpaces(char* text) { StripChars(text, kStripControl | kStripSpace, nullptr, nullptr); }

}  // namespace kip
