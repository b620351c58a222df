#include "kip/formats/font_signing.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "kip/model/model.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"
#include "kip/sign/font_signature.h"
#include "kip/sign/pvk.h"

namespace kip {
namespace {

constexpr uint32_t kTagHead = 0x68656164;  // 'head'
constexpr uint32_t kTagDsig = 0x44534947;  // 'DSIG'
constexpr size_t kMaxFont = 0x7FFFFFF0;    // the signing library counts in 32 bits

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}
void Append16(std::vector<uint8_t>& b, uint16_t v) {
  b.resize(b.size() + 2);
  Put16(b, b.size() - 2, v);
}

uint32_t CheckSum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) sum += Get32(p + i);
  if (i < n) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, p + i, n - i);
    sum += Get32(last);
  }
  return sum;
}

bool Fail(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

struct Table {
  uint32_t tag = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The table directory of a single sfnt, every table inside the file, no
// tag twice, a head table of at least 12 bytes.
bool ReadDirectory(const std::vector<uint8_t>& font, std::vector<Table>& tables, std::string* why) {
  if (font.size() < 12) return Fail(why, "the file is too short to be a font");
  if (font.size() > kMaxFont) return Fail(why, "the font is too large to be signed");
  const uint32_t version = Get32(font.data());
  if (version == 0x74746366) return Fail(why, "font collections cannot be signed");
  if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565)
    return Fail(why, "the file is not an OpenType or TrueType font");
  const uint16_t count = Get16(font.data() + 4);
  if (count == 0 || 12 + static_cast<size_t>(count) * 16 > font.size())
    return Fail(why, "the font's table directory is damaged");
  tables.clear();
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* r = font.data() + 12 + static_cast<size_t>(i) * 16;
    Table t{Get32(r), Get32(r + 8), Get32(r + 12)};
    if (static_cast<uint64_t>(t.offset) + t.length > font.size()) return Fail(why, "a table lies outside the font");
    for (const Table& other : tables)
      if (other.tag == t.tag) return Fail(why, "the font lists a table twice");
    tables.push_back(t);
  }
  const auto head = std::find_if(tables.begin(), tables.end(), [](const Table& t) { return t.tag == kTagHead; });
  if (head == tables.end() || head->length < 12) return Fail(why, "the font has no head table");
  return true;
}

// The font written afresh from `tables` (file order kept, DSIG left out),
// with `dsig` as its last table when not empty; head's adjustment 0 when
// `adjust` is false, else made for the whole file.
std::vector<uint8_t> Rebuild(const std::vector<uint8_t>& font, std::vector<Table> tables,
                             const std::vector<uint8_t>& dsig, bool adjust) {
  tables.erase(std::remove_if(tables.begin(), tables.end(), [](const Table& t) { return t.tag == kTagDsig; }),
               tables.end());
  std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.offset < b.offset; });
  const size_t count = tables.size() + (dsig.empty() ? 0 : 1);
  std::vector<uint8_t> out(12 + count * 16, 0);
  Put32(out, 0, Get32(font.data()));
  Put16(out, 4, static_cast<uint16_t>(count));
  uint16_t power = 1, selector = 0;
  while (power * 2u <= count) {
    power = static_cast<uint16_t>(power * 2);
    ++selector;
  }
  Put16(out, 6, static_cast<uint16_t>(power * 16));
  Put16(out, 8, selector);
  Put16(out, 10, static_cast<uint16_t>(count * 16 - power * 16u));

  struct Placed {
    uint32_t tag, offset, length, checksum;
  };
  std::vector<Placed> placed;
  size_t headAt = 0;
  auto place = [&](uint32_t tag, const uint8_t* data, uint32_t length) {
    const size_t at = out.size();
    out.insert(out.end(), data, data + length);
    if (tag == kTagHead) {
      headAt = at;
      Put32(out, at + 8, 0);
    }
    out.resize((out.size() + 3) & ~static_cast<size_t>(3), 0);
    placed.push_back({tag, static_cast<uint32_t>(at), length, CheckSum(out.data() + at, length)});
  };
  for (const Table& t : tables) place(t.tag, font.data() + t.offset, t.length);
  if (!dsig.empty()) place(kTagDsig, dsig.data(), static_cast<uint32_t>(dsig.size()));
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.tag < b.tag; });
  for (size_t i = 0; i < placed.size(); ++i) {
    const size_t r = 12 + i * 16;
    Put32(out, r, placed[i].tag);
    Put32(out, r + 4, placed[i].checksum);
    Put32(out, r + 8, placed[i].offset);
    Put32(out, r + 12, placed[i].length);
  }
  if (adjust) Put32(out, headAt + 8, 0xB1B0AFBA - CheckSum(out.data(), out.size()));
  return out;
}

// The signature blocks of an existing DSIG table, each as (format, bytes);
// false when the table is damaged or forbids another signature.
bool ReadDsig(const std::vector<uint8_t>& font, const Table& t,
              std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks, std::string* why) {
  const uint8_t* d = font.data() + t.offset;
  if (t.length < 8) return Fail(why, "the font's DSIG table is damaged");
  if (Get32(d) != 1) return Fail(why, "the font's DSIG table has an unknown version");
  const uint16_t count = Get16(d + 4);
  if ((Get16(d + 6) & 1) != 0) return Fail(why, "the font's signature forbids further signatures");
  if (8 + static_cast<size_t>(count) * 12 > t.length) return Fail(why, "the font's DSIG table is damaged");
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* r = d + 8 + static_cast<size_t>(i) * 12;
    const uint32_t format = Get32(r), length = Get32(r + 4), offset = Get32(r + 8);
    if (length < 8 || static_cast<uint64_t>(offset) + length > t.length) return Fail(why, "the font's DSIG table is damaged");
    const uint8_t* b = d + offset;
    const uint32_t inner = Get32(b + 4);
    if (static_cast<uint64_t>(inner) + 8 > length) return Fail(why, "the font's DSIG table is damaged");
    blocks.emplace_back(format, std::vector<uint8_t>(b + 8, b + 8 + inner));
  }
  return true;
}

// Password held for one signing; wiped when replaced or cleared.
class PendingPassword {
 public:
  ~PendingPassword() { Clear(); }
  void Set(const std::string& text) {
    Clear();
    text_ = text;
    held_ = true;
  }
  void Clear() {
    if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
    held_ = false;
  }
  bool Held() const { return held_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool held_ = false;
};

PendingPassword& Pending() {
  static PendingPassword p;
  return p;
}

SigningServices& Services() {
  static SigningServices s;
  return s;
}

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

void Report(const std::string& line) {
  if (!line.empty() && Services().report) Services().report(line);
}

std::u16string ProgramName(Obj font) {
  if (font == nullptr) return {};
  char name[260] = {};
  if (!TagDictGetStrN(font, tag::name, name, sizeof name)) return {};
  std::u32string wide;
  if (!text::Utf8ToUtf32(name, wide)) return {};
  return text::Utf32ToUtf16(wide);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFont;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

// Writes beside `path`, syncs and renames over it; the old file stays
// until the new one is complete.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".signing-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Asks until the key opens, the user cancels or the file is refused.
int32_t AskUntilOpened(const std::string& keyPath, std::string* password) {
  if (!Services().askPassword) return sign::kSignBadPassword;
  for (;;) {
    Wipe(*password);
    if (!Services().askPassword(keyPath, password)) return -1;
    const int32_t code = sign::LoadSigningKey(keyPath.c_str(), password->c_str());
    if (code != sign::kSignBadPassword) return code;
    if (Services().incorrectPassword) Services().incorrectPassword();
  }
}

}  // namespace

void SetSigningServices(const SigningServices& services) { Services() = services; }
const SigningServices& GetSigningServices() { return Services(); }

bool SfntDigestedBytes(const std::vector<uint8_t>& font, std::vector<uint8_t>& digested, std::string* why) {
  std::vector<Table> tables;
  if (!ReadDirectory(font, tables, why)) return false;
  digested = Rebuild(font, tables, {}, false);
  digested.push_back(0x00);
  digested.push_back(0x01);
  return true;
}

bool SfntAddSignature(const std::vector<uint8_t>& font, const std::vector<uint8_t>& der,
                      std::vector<uint8_t>& signedFont, std::string* why) {
  std::vector<Table> tables;
  if (!ReadDirectory(font, tables, why)) return false;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  for (const Table& t : tables)
    if (t.tag == kTagDsig && !ReadDsig(font, t, blocks, why)) return false;
  blocks.emplace_back(1, der);
  if (blocks.size() > 0xFFFF) return Fail(why, "the font holds too many signatures");
  std::vector<uint8_t> dsig;
  Append32(dsig, 1);
  Append16(dsig, static_cast<uint16_t>(blocks.size()));
  Append16(dsig, 0);
  uint64_t offset = 8 + blocks.size() * 12;
  for (const auto& [format, bytes] : blocks) {
    if (offset + bytes.size() + 8 > kMaxFont) return Fail(why, "the signatures are too large");
    Append32(dsig, format);
    Append32(dsig, static_cast<uint32_t>(bytes.size() + 8));
    Append32(dsig, static_cast<uint32_t>(offset));
    offset += bytes.size() + 8;
  }
  for (const auto& block : blocks) {
    Append16(dsig, 0);
    Append16(dsig, 0);
    Append32(dsig, static_cast<uint32_t>(block.second.size()));
    dsig.insert(dsig.end(), block.second.begin(), block.second.end());
  }
  if (font.size() + dsig.size() + 32 > kMaxFont) return Fail(why, "the signed font would be too large");
  signedFont = Rebuild(font, tables, dsig, true);
  return true;
}

int32_t SignFontBytesInMemory(const std::vector<uint8_t>& font, const SigningSettings& settings,
                              const std::string& password, const std::u16string& programName,
                              std::vector<uint8_t>& signedFont, std::string* report) {
  std::vector<uint8_t> digested;
  std::string why;
  if (!SfntDigestedBytes(font, digested, &why)) {
    if (report != nullptr) *report = "The font cannot be signed: " + why + ".";
    return sign::kSignCannotSign;
  }
  sign::FontSignatureOptions options;
  options.programName = programName;
  if (settings.timeStamp) options.timeStampUrl = settings.timeStampUrl;
  options.http = Services().http ? Services().http() : nullptr;
  std::string stampReport;
  options.report = &stampReport;
  std::vector<uint8_t> der;
  const int32_t code = sign::SignFontBytes(digested.data(), static_cast<int32_t>(digested.size()),
                                           settings.certificatePath, settings.keyPath, password.c_str(), options, der);
  if (code != 0) return code;
  if (settings.timeStamp && settings.timeStampUrl.empty())
    stampReport = "Time stamp: no time-stamp server is set in Preferences; the font is signed without a time stamp.";
  if (report != nullptr) *report = stampReport;
  if (!SfntAddSignature(font, der, signedFont, &why)) {
    if (report != nullptr) *report = "The font cannot be signed: " + why + ".";
    return sign::kSignCannotSign;
  }
  return 0;
}

int32_t PrepareFontSigning(Obj /*font*/) {
  Pending().Clear();
  if (!Services().settings) return sign::kSignCannotSign;
  const SigningSettings settings = Services().settings();
  std::string password;
  if (!settings.askPassword && Services().storedPassword) password = Services().storedPassword();
  int32_t code = 0;
  if (settings.askPassword || password.empty()) {
    code = AskUntilOpened(settings.keyPath, &password);
    // A password typed for an empty store is remembered for the session.
    if (code == 0 && !settings.askPassword && Services().storePassword) Services().storePassword(password);
  } else {
    code = sign::LoadSigningKey(settings.keyPath.c_str(), password.c_str());
  }
  if (code == 0) Pending().Set(password);
  Wipe(password);
  return code;
}

int32_t SignFontFile(Obj font, const std::string& path) {
  struct ClearPending {
    ~ClearPending() { Pending().Clear(); }
  } clear;
  if (!Services().settings) return sign::kSignCannotSign;
  const SigningSettings settings = Services().settings();
  std::string password;
  if (Pending().Held()) {
    password = Pending().Text();
  } else {
    // Asked here only when nobody asked before writing: a cancel now leaves
    // the written font unsigned, which is said, never passed over.
    const int32_t code = PrepareFontSigning(font);
    if (code < 0) {
      Report("Signing was cancelled; \"" + path + "\" is not signed.");
      return sign::kSignCannotSign;
    }
    if (code != 0) return code;
    password = Pending().Text();
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    Wipe(password);
    Report("The font cannot be signed: \"" + path + "\" cannot be read.");
    return sign::kSignCannotSign;
  }
  std::vector<uint8_t> signedFont;
  std::string report;
  const int32_t code = SignFontBytesInMemory(bytes, settings, password, ProgramName(font), signedFont, &report);
  Wipe(password);
  Report(report);
  if (code != 0) return code;
  if (!ReplaceFile(path, signedFont)) {
    Report("The signed font cannot be written beside \"" + path + "\"; the font stays unsigned.");
    return sign::kSignCannotSign;
  }
  return 0;
}

}  // namespace kip
