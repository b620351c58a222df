// Font-information text rules: names, escapes, fixed point and times.
#include "kip/engine/font/text_rules.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace eng {

namespace {

// Holds small text and number conversions for font information: shortening names to a length,
// cutting text at a word, backslash escapes, 16.16 fixed point and Mac times. The two name
// shorteners share the same idea: capitals and digits after the first character are kept before
// other letters, because they mark where the words begin. Both unescapers run through one template
// and differ in how characters are read and how a blank after a number is treated. The only shared
// state is the atomic clock, which replaces the system time when it is set.
bool IsCapOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// Bytes whose signed value is at most 32: blanks, controls and 0x80 .. 0xFF.
bool IsBlankish(char c) { return static_cast<signed char>(c) <= 32; }

// Null means the system time; atomic, so it can be changed while another thread asks for the time.
std::atomic<EngineClock> gClock{nullptr};

// The place in this table is the value AfmKeywordIndex returns, so moving or inserting a word
// changes the meaning of every later index.
constexpr const char* kAfmKeywords[] = {
    "false",          "true",           "Comment",       "Version",          "Notice",
    "FontBBox",       "StartFontMetrics", "FontName",    "FullName",         "FamilyName",
    "Weight",         "ItalicAngle",    "IsFixedPitch",  "UnderlinePosition", "UnderlineThickness",
    "CapHeight",      "XHeight",        "Descender",     "Ascender",         "StartCharMetrics",
    "C",              "WX",             "N",             "B",                "EndCharMetrics",
    "StartKernData",  "StartKernPairs", "KPX",           "EndKernPairs",     "EndKernData",
    "StartComposites", "CC",            "PCC",           "EndComposites",    "EndFontMetrics",
    "EncodingScheme", ";",              "StartTrackKern", "TrackKern",       "EndTrackKern",
    "StandardEncoding", "AdobeStandardEncoding", "FontSpecific", "Copyright", "UniqueID",
    "CreationDate",   "Panose",         "MetricsSets",   "Characters",       "CharacterSet",
    "IsBaseFont",     "IsCIDFont",      "StartDirection", "EndDirection"};
// Ties the table to the loop bound in AfmKeywordIndex; both numbers must change together.
static_assert(sizeof kAfmKeywords / sizeof kAfmKeywords[0] == 54);

// The unit of one escape's characters read as a hexadecimal number; false
// when they hold no number.
bool HexUnit(const std::string& digits, uint16_t* unit) {
  const char* p = digits.c_str();
  char* end = nullptr;
  // Parsing stops at the first character that is no hexadecimal digit, and the cast keeps the low
  // 16 bits: "41zz" gives 0x41 and "12345" gives 0x2345.
  const unsigned long long v = std::strtoull(p, &end, 16);
  if (end == p) return false;
  *unit = static_cast<uint16_t>(v);
  return true;
}

// The unescaper of both text widths: `at(i)` answers character i (0 at the
// end), `utf16` says whether a blank ending a number is consumed.
template <typename At>
int Unescape(At at, bool utf16, uint16_t* out, int maxCount) {
  // out needs room for maxCount units and the closing 0.
  if (out == nullptr) return 0;
  if (maxCount < 0) maxCount = 0;
  int n = 0;
  size_t i = 0;
  while (n < maxCount) {
    const uint16_t c = at(i);
    if (c == 0) break;
    if (c != '\\') {
      out[n++] = c;
      ++i;
      continue;
    }
    // Looking one ahead is within the text: character i is not 0, so i + 1 is at most the end
    // mark.
    if (at(i + 1) == '\\') {
      out[n++] = '\\';
      i += 2;
      continue;
    }
    // An escape: the first character always belongs to it; then up to the
    // next 0, backslash, blank or slash; at most 63 characters are used.
    ++i;
    std::string digits;
    bool firstChar = true;
    for (;;) {
      const uint16_t d = at(i);
      if (d == 0) break;
      if (!firstChar && (d == '\\' || d == ' ' || d == '/')) break;
      if (digits.size() < 63) digits.push_back(d < 128 ? static_cast<char>(d) : '?');
      firstChar = false;
      ++i;
    }
    uint16_t unit = 0;
    // An escape without a number is consumed and writes nothing.
    if (HexUnit(digits, &unit)) out[n++] = unit;
    // In "\0041 B" the blank only ends the number, so the 16-bit form gives "AB" while the byte
    // form gives "A B".
    if (utf16 && at(i) == ' ') ++i;
  }
  out[n] = 0;
  return n;
}

}  // namespace

// Tries the gentlest change first: the name as it is, then without blanks, and only then an
// abbreviation. out needs n + 1 bytes, and no more than 254 bytes of the name are looked at.
// "HelveticaNeueBold" with n = 8 has two later capitals, so six places go to the start and the
// result is "HelvetNB".
void AbbreviateFontName(char* out, const char* name, int n) {
  if (out == nullptr) return;
  out[0] = 0;
  if (name == nullptr || n < 1) return;
  std::string work(name, strnlen(name, 254));
  if (static_cast<int>(work.size()) <= n) {
    std::memcpy(out, work.c_str(), work.size() + 1);
    return;
  }
  std::string packed;
  for (char c : work) {
    if (!IsBlankish(c)) packed.push_back(c);
  }
  work = packed;
  if (static_cast<int>(work.size()) <= n) {
    std::memcpy(out, work.c_str(), work.size() + 1);
    return;
  }
  // One or two trailing "M"s (a multiple-master name) keep the last places.
  const int fullLength = n;
  for (int pass = 0; pass < 2 && n > 1 && !work.empty() && work.back() == 'M'; ++pass) {
    // The letter is put at its final place now, and lowering n keeps the code below from writing
    // over it.
    out[n - 1] = 'M';
    work.pop_back();
    --n;
  }
  int capitals = 0;
  int firstCapital = 0;
  for (size_t i = 1; i < work.size(); ++i) {
    if (IsCapOrDigit(work[i])) {
      ++capitals;
      // Counting starts at 1, so 0 can stand for "no later capital".
      if (firstCapital == 0) firstCapital = static_cast<int>(i);
    }
  }
  const int u = std::min(n - 1, capitals);
  // The first part stops before the first later capital, so that the capital is taken by the group
  // loop and not twice.
  const int prefix = firstCapital == 0 ? n - u : std::min(n - u, firstCapital);
  int k = 0;
  for (; k < prefix && k < static_cast<int>(work.size()); ++k) out[k] = work[static_cast<size_t>(k)];
  int spare = std::max(0, n - k - u);
  int per = 0;
  int first = 0;
  if (spare > 0 && u > 0) {
    // If spare is smaller than u, both shares come out as 1, and the test of spare in the loop
    // below ends the handing out when it is used up.
    per = std::max(1, spare / u);
    first = std::max(1, spare - per * u);
  }
  size_t i = static_cast<size_t>(k);
  bool firstGroup = true;
  while (k < n && i < work.size()) {
    const char c = work[i++];
    if (!IsCapOrDigit(c)) continue;
    out[k++] = c;
    int take = firstGroup ? first : per;
    firstGroup = false;
    while (spare > 0 && take > 0 && k < n && i < work.size()) {
      out[k++] = work[i++];
      --spare;
      --take;
    }
  }
  while (k < n && i < work.size()) out[k++] = work[i++];
  // The trailing "M"s follow only an abbreviation that reaches them.
  out[k == n ? fullLength : k] = 0;
}

void TruncateAtWord(char* out, const char* text, int maxLength) {
  if (out == nullptr) return;
  out[0] = 0;
  if (text == nullptr || maxLength <= 0) return;
  if (maxLength > 1023) maxLength = 1023;
  const size_t n = strnlen(text, static_cast<size_t>(maxLength));
  std::memcpy(out, text, n);
  out[n] = 0;
  // Only a text shorter than maxLength comes back whole. "one two three" with 9 is first cut to
  // "one two t" and then, at the last blank, to "one two".
  if (static_cast<int>(n) < maxLength) return;
  const char* blank = std::strrchr(out, ' ');
  const char* period = std::strrchr(out, '.');
  const char* cut = blank > period ? blank : period;
  // The blank or period itself is dropped too; with neither in the text the hard cut stays.
  if (cut != nullptr) out[cut - out] = 0;
}

// Returns the length of the result. out needs length + 1 bytes, with length taken as 255 at most.
// A short name is filled up with '_' if pad is set; a long one is thinned out from left to right.
int FitNameToLength(char* out, const char* name, int length, int pad, int dropBlanks) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (length < 0) return 0;
  if (length > 255) length = 255;
  std::string work;
  if (name != nullptr) {
    for (size_t i = 0; name[i] != 0 && i < 255; ++i) {
      if (!dropBlanks || !IsBlankish(name[i])) work.push_back(name[i]);
    }
  }
  if (static_cast<int>(work.size()) <= length) {
    std::memcpy(out, work.c_str(), work.size() + 1);
    if (!pad) return static_cast<int>(work.size());
    for (int i = static_cast<int>(work.size()); i < length; ++i) out[i] = '_';
    out[length] = 0;
    return length;
  }
  int capitals = 1;
  for (size_t i = 1; i < work.size(); ++i) capitals += IsCapOrDigit(work[i]) ? 1 : 0;
  // u places are held for capitals, the first character counting as one, and o are left for the
  // rest. "HelveticaNeueBold" at 8 has u = 3 and o = 5: H, then "elvet", then N and B.
  int u = std::min(length - 1, capitals);
  int o = length - u;
  int k = 0;
  if (length > 0) out[k++] = work[0];
  for (size_t i = 1; i < work.size() && k < length; ++i) {
    const char c = work[i];
    if (IsCapOrDigit(c) && u > 0) {
      out[k++] = c;
      --u;
    } else if (o > 0) {
      out[k++] = c;
      --o;
    }
  }
  out[k] = 0;
  return length;
}

int AfmKeywordIndex(const char* word) {
  if (word == nullptr) return -1;
  for (int i = 0; i < 54; ++i) {
    if (strcasecmp(kAfmKeywords[i], word) == 0) return i;
  }
  return -1;
}

int32_t FixedFromDouble(double x) {
  // Rounds up, not to the nearest: 0.1 is 6553.6 and becomes 6554, while -0.1 becomes -6553.
  const double v = std::ceil(x * 65536.0);
  // Written as a negated test so that NaN lands here as well and never reaches the cast.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

void SetEngineClock(EngineClock clock) { gClock.store(clock); }

int64_t EngineNow() {
  const EngineClock clock = gClock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

void SetMacTime(uint32_t pair[2], int64_t t) {
  const uint64_t v = static_cast<uint64_t>(t + kMacTimeOffset);
  // The low half comes first in the pair, and MacTimeToTime puts it together in the same order.
  pair[0] = static_cast<uint32_t>(v);
  pair[1] = static_cast<uint32_t>(v >> 32);
}

int64_t MacTimeToTime(const uint32_t pair[2]) {
  const uint64_t v = (static_cast<uint64_t>(pair[1]) << 32) | pair[0];
  // A pair of zeros means no time and gives 0, not a date far before 1970.
  if (v == 0) return 0;
  return static_cast<int64_t>(v) - kMacTimeOffset;
}

void Utf16ToBytes(char* out, const uint16_t* text, int maxCount) {
  if (out == nullptr || text == nullptr) return;
  int n = 0;
  // Only the low byte is kept, so 0x0141 becomes 0x41. out needs maxCount + 1 bytes.
  for (; n < maxCount && text[n] != 0; ++n) out[n] = static_cast<char>(text[n] & 0xFF);
  out[n < 0 ? 0 : n] = 0;
}

void BytesToUtf16(uint16_t* out, const char* text, int maxCount) {
  if (out == nullptr || text == nullptr) return;
  int n = 0;
  // Without the unsigned cast a byte such as 0xE9 could widen to 0xFFE9.
  for (; n < maxCount && text[n] != 0; ++n) out[n] = static_cast<unsigned char>(text[n]);
  out[n < 0 ? 0 : n] = 0;
}

int EscapeUtf16(const uint16_t* text, char* out, int size) {
  if (out == nullptr) return 0;
  int n = 0;
  if (text != nullptr && size > 0) {
    for (size_t i = 0; text[i] != 0 && n < size; ++i) {
      const uint16_t c = text[i];
      if (c == '\\') {
        out[n++] = '\\';
        if (n == size) break;
        out[n++] = '\\';
      } else if (c >= 128) {
        // An escape takes five bytes, as in "\00E9" for 0x00E9. If it might not fit, the text ends
        // before it, so no escape is cut in half.
        if (n + 5 >= size) break;
        static const char kHex[] = "0123456789ABCDEF";
        out[n++] = '\\';
        for (int shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(c >> shift) & 0xF];
      } else {
        out[n++] = static_cast<char>(c);
      }
    }
  }
  out[n] = 0;
  return n;
}

int UnescapeUtf16(const uint16_t* text, uint16_t* out, int maxCount) {
  if (text == nullptr) {
    if (out != nullptr) out[0] = 0;
    return 0;
  }
  // Reads stop at the first 0 unit, so no index goes past it.
  return Unescape([text](size_t i) { return text[i]; }, true, out, maxCount);
}

int UnescapeBytes(const char* text, uint16_t* out, int maxCount) {
  if (text == nullptr) {
    if (out != nullptr) out[0] = 0;
    return 0;
  }
  return Unescape([text](size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(text[i])); }, false, out,
                  maxCount);
}

}  // namespace eng
