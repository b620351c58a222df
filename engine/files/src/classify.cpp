// Classifying font files by their ending or MacBinary type, and sniffing
// PostScript Type 3 programs.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"

namespace eng {
namespace {

struct KindName {
  int32_t kind;
  const char* name;
};

// The kind table: endings (kinds 1 .. 10) and MacBinary file types (12 and
// above), in the order they are compared.
constexpr KindName kKinds[] = {
    {1, "bvt"},  {2, "pfb"},   {3, "pfa"}, {4, "ttf"},  {5, "bva"}, {6, "cid"},  {7, "otf"}, {8, "bvw"},
    {3, "ps"},   {9, "tte"},   {1, "bak"}, {10, "ttc"}, {11, "dfont"}, {12, ""}, {13, ""}, {14, ""},
    {15, "LWFN"}, {16, ""},    {17, "FFIL"}, {18, "DFON"}, {19, ""}, {20, "Last"},
};

// Debian ships its Type 1 fonts as ".t1" (text header, binary eexec) and
// its bitmap-only sfnt fonts as ".otb" (TrueType tables with strikes).
constexpr KindName kExtraEndings[] = {{3, "t1"}, {4, "otb"}};

constexpr size_t kMacTypeOffset = 65;

}  // namespace

const char* FontKindName(int32_t kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k.name;
  return "";
}

int32_t ClassifyFontName(const char* name, const uint8_t* head, size_t length) {
  if (name != nullptr) {
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
      const char* ending = dot + 1;
      for (const KindName& k : kKinds)
        if (k.kind <= 10 && strcasecmp(ending, k.name) == 0) return k.kind;
      for (const KindName& k : kExtraEndings)
        if (strcasecmp(ending, k.name) == 0) return k.kind;
    }
  }
  if (head == nullptr || length < kMacTypeOffset + 8) return kKindUnknown;
  // The type as a text: it ends at its first zero byte.
  char type[5] = {};
  std::memcpy(type, head + kMacTypeOffset, 4);
  for (const KindName& k : kKinds)
    if (k.kind >= 12 && strcasecmp(type, k.name) == 0) return k.kind;
  return kKindUnknown;
}

int32_t ClassifyFontFile(const char* path) {
  if (path == nullptr) return kKindUnknown;
  uint8_t head[kMacTypeOffset + 8] = {};
  size_t got = 0;
  if (FILE* f = std::fopen(path, "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  return ClassifyFontName(path, head, got);
}

bool SniffPostScriptBytes(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) return false;
  // The first separator met (CR or LF) separates the lines; a CR LF file
  // splits at CR and its lines then begin with LF, which the searches
  // below do not mind.
  char separator = '\n';
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      separator = static_cast<char>(bytes[i]);
      break;
    }
  }
  size_t pos = 0;
  bool first = true;
  std::string line;
  while (pos < length) {
    const void* end = std::memchr(bytes + pos, separator, length - pos);
    const size_t stop = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : length;
    line.assign(reinterpret_cast<const char*>(bytes + pos), stop - pos);
    pos = stop + 1;
    if (first) {
      if (line.compare(0, 10, "%!PS-Adobe") != 0) return false;
      first = false;
      continue;
    }
    const size_t type = line.find("/FontType");
    if (type != std::string::npos) {
      int value = 0;
      const std::string rest = line.substr(type + 9);
      // Exactly one number after the key.
      if (std::sscanf(rest.c_str(), " %d", &value) != 1) return false;
      return value == 3;
    }
    if (line.find("/Encoding") != std::string::npos) return false;
  }
  return false;
}

bool SniffPostScriptFont(const char* path) {
  if (path == nullptr) return false;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Only a file whose first line begins "%!PS-Adobe" can be one: the
  // others (every sfnt font) are answered from its first bytes.
  constexpr size_t kMagic = 10;
  uint8_t head[kMagic];
  if (std::fread(head, 1, kMagic, f) != kMagic || std::memcmp(head, "%!PS-Adobe", kMagic) != 0) {
    std::fclose(f);
    return false;
  }
  // The key comes in the header; 1 MiB of text is far more than any header.
  // Only the bytes read are touched (no zero-fill of the whole buffer).
  constexpr size_t kLimit = 1 << 20;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[kLimit]);
  std::memcpy(bytes.get(), head, kMagic);
  const size_t got = kMagic + std::fread(bytes.get() + kMagic, 1, kLimit - kMagic, f);
  std::fclose(f);
  return SniffPostScriptBytes(bytes.get(), got);
}

}  // namespace eng
