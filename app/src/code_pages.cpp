// The code pages of the text-encoding indexes.
//
// Single-byte code pages are tables made once from the system's iconv, one
// byte at a time (so that no converter composes characters), with the few
// places where Windows' own tables differ from iconv's put right.  The
// double-byte code pages (932, 950, 936, 949) go through iconv as streams;
// the single bytes that Windows' code page 932 defines and iconv's does not
// are handled beside it.
#include "code_pages.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kip::text {

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;

struct CodePageInfo {
  const char* iconvName;
  bool singleByte;
};

// Index -> iconv name; index 0 (UTF-8) is handled without iconv.
constexpr CodePageInfo kCodePages[12] = {
    {"UTF-8", false},    {"MACINTOSH", true}, {"CP1252", true}, {"CP932", false},
    {"CP950", false},    {"CP936", false},    {"CP949", false}, {"CP1256", true},
    {"CP1255", true},    {"CP1253", true},    {"CP1251", true}, {"CP874", true},
};

// Windows' code page 932 defines these single bytes; iconv's does not.
struct ExtraByte {
  uint8_t byte;
  char32_t cp;
};
constexpr ExtraByte kCp932Extra[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// Where Windows' single-byte tables differ from iconv's.
struct Override {
  int index;
  uint8_t byte;
  char32_t cp;
};
constexpr Override kOverrides[] = {
    // Code page 1252: the five open bytes pass through as C1 controls.
    {2, 0x81, 0x0081}, {2, 0x8D, 0x008D}, {2, 0x8F, 0x008F}, {2, 0x90, 0x0090}, {2, 0x9D, 0x009D},
    // Code page 10000: INCREMENT and the Apple logo in the private use area.
    {1, 0xC6, 0x2206}, {1, 0xF0, 0xF8FF},
};

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

struct SingleByteTable {
  std::array<char32_t, 256> decode;
  std::unordered_map<char32_t, uint8_t> encode;
};

SingleByteTable MakeTable(int index) {
  SingleByteTable t;
  t.decode.fill(kNone);
  Iconv cd("UTF-32LE", kCodePages[index].iconvName);
  for (int b = 0; b < 256; ++b) {
    if (!cd.ok()) break;
    char in[1] = {static_cast<char>(b)};
    unsigned char out[16];
    char* ip = in;
    size_t il = 1;
    char* op = reinterpret_cast<char*>(out);
    size_t ol = sizeof out;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd.get(), &ip, &il, &op, &ol);
    // Converters that compose characters hold a letter back until flushed.
    if (r != static_cast<size_t>(-1)) r = iconv(cd.get(), nullptr, nullptr, &op, &ol);
    if (r != static_cast<size_t>(-1) && il == 0 && sizeof out - ol == 4) {
      t.decode[b] = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
    }
  }
  for (const Override& o : kOverrides) {
    if (o.index == index) t.decode[o.byte] = o.cp;
  }
  for (int b = 255; b >= 0; --b) {
    if (t.decode[b] != kNone) t.encode[t.decode[b]] = static_cast<uint8_t>(b);
  }
  return t;
}

const SingleByteTable& TableFor(int index) {
  static std::once_flag once[12];
  static SingleByteTable* tables[12] = {};
  std::call_once(once[index], [index] { tables[index] = new SingleByteTable(MakeTable(index)); });
  return *tables[index];
}

char32_t ReadUtf32Le(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<char32_t>(p[3]) << 24);
}

// Lets a stateful converter write what it holds back at the end of the
// input, growing the buffer as needed.
template <typename Buffer>
bool FlushConverter(iconv_t cd, Buffer& buf, size_t& written) {
  if (buf.size() - written < 16) buf.resize(written + 16);
  char* op = reinterpret_cast<char*>(buf.data()) + written;
  size_t ol = buf.size() - written;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
  written = buf.size() - ol;
  return true;
}

bool DecodeMultiByte(int index, std::string_view bytes, std::u32string& out) {
  Iconv cd("UTF-32LE", kCodePages[index].iconvName);
  if (!cd.ok()) return false;
  std::vector<unsigned char> buf(bytes.size() * 4 + 16);
  char* ip = const_cast<char*>(bytes.data());
  size_t il = bytes.size();
  size_t written = 0;
  while (il > 0) {
    char* op = reinterpret_cast<char*>(buf.data() + written);
    size_t ol = buf.size() - written;
    const size_t r = iconv(cd.get(), &ip, &il, &op, &ol);
    written = buf.size() - ol;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // An invalid or incomplete sequence: only the extra single bytes of
    // code page 932 may stand here.
    bool fixed = false;
    if (index == 3) {
      for (const ExtraByte& e : kCp932Extra) {
        if (static_cast<uint8_t>(*ip) == e.byte) {
          if (buf.size() - written < 4) buf.resize(buf.size() + 16);
          for (int k = 0; k < 4; ++k) buf[written++] = static_cast<unsigned char>(e.cp >> (8 * k));
          ++ip;
          --il;
          fixed = true;
          break;
        }
      }
    }
    if (!fixed) return false;
  }
  if (!FlushConverter(cd.get(), buf, written)) return false;
  out.clear();
  out.reserve(written / 4);
  for (size_t k = 0; k + 4 <= written; k += 4) out += ReadUtf32Le(buf.data() + k);
  return true;
}

bool EncodeMultiByte(int index, std::u32string_view text, std::string& out) {
  Iconv cd(kCodePages[index].iconvName, "UTF-32LE");
  if (!cd.ok()) return false;
  std::vector<unsigned char> in(text.size() * 4);
  for (size_t k = 0; k < text.size(); ++k) {
    for (int b = 0; b < 4; ++b) in[k * 4 + b] = static_cast<unsigned char>(text[k] >> (8 * b));
  }
  std::string buf(text.size() * 2 + 16, '\0');
  char* ip = reinterpret_cast<char*>(in.data());
  size_t il = in.size();
  size_t written = 0;
  while (il > 0) {
    char* op = buf.data() + written;
    size_t ol = buf.size() - written;
    const size_t r = iconv(cd.get(), &ip, &il, &op, &ol);
    written = buf.size() - ol;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      buf.resize(buf.size() * 2);
      continue;
    }
    bool fixed = false;
    if (index == 3 && il >= 4) {
      const char32_t cp = ReadUtf32Le(reinterpret_cast<unsigned char*>(ip));
      for (const ExtraByte& e : kCp932Extra) {
        if (cp == e.cp) {
          if (written == buf.size()) buf.resize(buf.size() + 16);
          buf[written++] = static_cast<char>(e.byte);
          ip += 4;
          il -= 4;
          fixed = true;
          break;
        }
      }
    }
    if (!fixed) return false;
  }
  if (!FlushConverter(cd.get(), buf, written)) return false;
  buf.resize(written);
  out = std::move(buf);
  return true;
}

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) { return TableFor(2).decode[byte]; }

bool DecodeCodePage(int index, std::string_view bytes, std::u32string& out) {
  if (index < 0 || index >= 12) return false;
  if (index == 0) return Utf8ToUtf32(bytes, out);
  if (!kCodePages[index].singleByte) return DecodeMultiByte(index, bytes, out);
  const SingleByteTable& t = TableFor(index);
  out.clear();
  out.reserve(bytes.size());
  for (char c : bytes) {
    const char32_t cp = t.decode[static_cast<uint8_t>(c)];
    if (cp == kNone) return false;
    out += cp;
  }
  return true;
}

bool EncodeCodePage(int index, std::u32string_view text, std::string& out) {
  if (index < 0 || index >= 12) return false;
  for (char32_t cp : text) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  if (index == 0) {
    out = Utf32ToUtf8(text);
    return true;
  }
  if (!kCodePages[index].singleByte) return EncodeMultiByte(index, text, out);
  const SingleByteTable& t = TableFor(index);
  std::string result;
  result.reserve(text.size());
  for (char32_t cp : text) {
    auto it = t.encode.find(cp);
    if (it == t.encode.end()) return false;
    result += static_cast<char>(it->second);
  }
  out = std::move(result);
  return true;
}

}  // namespace kip::text
