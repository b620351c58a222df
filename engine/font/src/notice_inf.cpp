// FONTINFO's text rules: the manufacturer and year of a notice, and the INF
// reader.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "kip/engine/font/fontinfo.h"

namespace eng {

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// " %d" of a value into a 16-bit field (values beyond 32 bits saturate).
uint16_t ReadU16(const char* value) {
  char* end = nullptr;
  long long v = std::strtoll(value, &end, 10);
  if (end == value) return 0;
  // The cast keeps the low 16 bits: 65537 gives 1 and -1 gives 65535.
  return static_cast<uint16_t>(v);
}

bool BeginsTrue(const char* value) { return strncasecmp(value, "TRUE", 4) == 0; }

// The text after "(" up to the last ")" (or the end).
std::string Parenthesised(const char* value) {
  // The first character is skipped unseen, so callers must have checked that it is "(". Searching
  // from the end keeps inner pairs: "(A (B) C)" gives "A (B) C".
  std::string s(value + 1);
  const size_t close = s.rfind(')');
  if (close != std::string::npos) s.erase(close);
  return s;
}

}  // namespace

void FONTINFO::CleanNotice() {
  if (notice == nullptr) return;
  std::string a = notice;
  const std::string b = LowerAscii(a);

  const size_t reserved = b.find("all rights reserved");
  // Lowering the case keeps the length, so a position found in b is valid in a.
  if (reserved != std::string::npos) a.erase(reserved);

  // Year: every number in turn, digits and commas after it blanked; the
  // last one read counts.
  uint32_t year = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(a[i]))) continue;
    uint32_t v = 0;
    size_t j = i;
    for (; j < a.size() && std::isdigit(static_cast<unsigned char>(a[j])); ++j) v = v * 10 + static_cast<uint32_t>(a[j] - '0');
    year = v;
    // Blanking starts at the number itself and runs on through digits and commas. "1991, 1995"
    // therefore reads both numbers, while "1991,1995" is blanked whole after 1991 is read.
    for (j = i; j < a.size() && (std::isdigit(static_cast<unsigned char>(a[j])) || a[j] == ','); ++j) a[j] = ' ';
  }
  copyrightYear = static_cast<int16_t>(year);

  // The start: after "(c)" (cut at a second one), else after the byte 0xA9
  // (cut at a second one), else the beginning; then past "Copyright".
  size_t start = 0;
  const size_t mark = a.find("(c)");
  if (mark != std::string::npos) {
    start = mark + 3;
    const size_t second = a.find("(c)", start);
    if (second != std::string::npos) a.erase(second);
  } else {
    const size_t sign = a.find('\xA9');
    if (sign != std::string::npos) {
      start = sign + 1;
      const size_t second = a.find('\xA9', start);
      if (second != std::string::npos) a.erase(second);
    }
  }
  const size_t word = a.find("Copyright", start);
  if (word != std::string::npos) start = word + 9;
  while (start < a.size() && static_cast<signed char>(a[start]) < 'A') ++start;

  std::string result;
  for (size_t i = start; i < a.size(); ++i) {
    // Blanked years leave runs of spaces, which shrink to one here.
    if (a[i] == ' ' && !result.empty() && result.back() == ' ') continue;
    result.push_back(a[i]);
  }
  while (!result.empty() && (result.back() == ' ' || result.back() == '.')) result.pop_back();

  const std::string lower = LowerAscii(result);
  for (const char* suffix : {"intl.", "corp.", "plc.", "ltd.", "inc.", "int."}) {
    const size_t at = lower.find(suffix);
    if (at != std::string::npos) {
      // Drops the suffix's full stop and what follows: "Foo Inc. of Ohio" becomes "Foo Inc". The
      // order of the list, not the place in the text, decides which suffix is used.
      result.erase(at + std::strlen(suffix) - 1);
      break;
    }
  }
  AssignString(&manufacturer, result.c_str());
}

// Returns 0 once the text is read and 1 for a null path or a file that does not open.
int FONTINFO::ReadInf(const char* path) {
  if (path == nullptr) return 1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ReadInfText(text);
  return 0;
}

void FONTINFO::ReadInfText(const std::string& text) {
  panose[0] = 2;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    // A copy ends at the first 0 byte: the rules below read C strings.
    std::string line = text.substr(pos, end - pos);
    // The LF of a CR LF pair then forms an empty line, which is dropped for lack of a blank.
    pos = end + 1;
    line.resize(std::strlen(line.c_str()));
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    size_t v = blank + 1;
    while (v < line.size() && static_cast<signed char>(line[v]) <= 32) ++v;
    // Points into line, at its terminator if the value is empty, so line must not change while
    // value is in use.
    const char* value = line.c_str() + v;

    if (strcasecmp(key.c_str(), "MSMenuName") == 0) {
      if (*value == '(') AssignString(&menuName, Parenthesised(value).c_str());
    } else if (strcasecmp(key.c_str(), "WindowsCharSet") == 0) {
      windowsCharset = ReadU16(value);
    } else if (strcasecmp(key.c_str(), "isFixedPitch") == 0) {
      // Any other value leaves both fields unchanged rather than clearing them.
      if (BeginsTrue(value)) {
        panose[3] = 9;
        isFixedPitch = 1;
      }
    } else if (strcasecmp(key.c_str(), "Serif") == 0) {
      if (BeginsTrue(value)) panose[1] = 3;
    } else if (strcasecmp(key.c_str(), "VPStyle") == 0) {
      // The first known capital decides: "(BI)" skips the parenthesis, takes B and stops. Flags
      // that are already set make the whole line ineffective.
      for (const char* c = value; *c != 0 && styleFlags == 0; ++c) {
        switch (*c) {
          case 'B': styleFlags = 0x20; panose[2] = 13; break;
          case 'I': styleFlags = 1; panose[2] = 5; break;
          case 'N': styleFlags = 0x40; panose[2] = 5; break;
          case 'T': styleFlags = 0x21; panose[2] = 13; break;
          default: break;
        }
      }
    } else if (strcasecmp(key.c_str(), "AppleFONDID") == 0) {
      macFondId = ReadU16(value);
    } else if (strcasecmp(key.c_str(), "AppleName") == 0) {
      if (*value == '(') AssignString(&macName, Parenthesised(value).c_str());
    }
  }
}

}  // namespace eng
