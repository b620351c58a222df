#include "kip/formats/font_signing.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/streams.h"
#include "kip/model/model.h"
#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/streams.h"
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
bool Fail(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// A single sfnt read through the table library: 'head' and 'DSIG' parsed,
// every other table kept as its bytes.  The directory's checks (entries
// inside the file, a table count the library takes) are the library's; the
// reasons a font cannot be signed are told here.
bool ReadFont(const std::vector<uint8_t>& font, otf::OpenTypeFont& sfnt, std::string* why) {
  if (font.size() < 12) return Fail(why, "the file is too short to be a font");
  if (font.size() > kMaxFont) return Fail(why, "the font is too large to be signed");
  const uint32_t version = Get32(font.data());
  if (version == 0x74746366) return Fail(why, "font collections cannot be signed");
  if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565)
    return Fail(why, "the file is not an OpenType or TrueType font");
  // Read in place: the stream is a view of the caller's bytes.
  eng::TTF_FILE_RAM view(const_cast<uint8_t*>(font.data()), static_cast<int64_t>(font.size()));
  otf::IORamStream in(&view);
  if (!sfnt.ReadRaw(in)) return Fail(why, "the font's table directory or one of its tables is damaged");
  if (sfnt.Factory().FindAs<otf::HEADTable>(kTagHead) == nullptr) return Fail(why, "the font has no head table");
  return true;
}

// The font as the library writes it, into a block sized for it (the font
// read plus `room`); with `zeroAdjustment` head's checksum adjustment is
// left 0 (the digested form), else it is made for the whole file.
bool WriteFont(otf::OpenTypeFont& sfnt, bool zeroAdjustment, int64_t size, eng::TTF_FILE_RAM& ram,
               std::string* why) {
  ram.Attach(nullptr, 0);
  if (size > 0) {
    void* block = eng::MemAlloc(static_cast<size_t>(size));
    if (block != nullptr) ram.Attach(block, size);
  }
  otf::IORamStream stream(&ram);
  if (!sfnt.Write(stream) || stream.Data() == nullptr) return Fail(why, "the font cannot be written again");
  if (zeroAdjustment) {
    const auto* head = sfnt.Factory().FindAs<otf::HEADTable>(kTagHead);
    const uint64_t at = uint64_t{head->Offset()} + 8;
    static constexpr uint8_t kZero[4] = {};
    const int64_t end = stream.Size();
    if (at + 4 > static_cast<uint64_t>(end) || !stream.Seek(static_cast<int64_t>(at)) || stream.Write(kZero, 4) != 4 ||
        !stream.Seek(end))
      return Fail(why, "the font cannot be written again");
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

namespace {

// One font read once for signing: its earlier DSIG table held apart (and
// checked: version 1, more signatures allowed), so that the font writes
// the digested form; `Sign` then puts the table back with one more
// signature and writes the signed font.
class SfntSigning {
 public:
  bool Read(const std::vector<uint8_t>& font, std::string* why) {
    size_ = font.size();
    if (!ReadFont(font, sfnt_, why)) return false;
    old_ = sfnt_.Factory().Remove(kTagDsig);
    if (old_ != nullptr) {
      const auto* dsig = dynamic_cast<const otf::DSIGTable*>(old_.get());
      if (dsig == nullptr) return Fail(why, "the font's DSIG table is damaged");
      if (dsig->TableVersion() != 1) return Fail(why, "the font's DSIG table has an unknown version");
      if ((dsig->Flags() & 1) != 0) return Fail(why, "the font's signature forbids further signatures");
      if (dsig->NumSignatures() == 0xFFFF) return Fail(why, "the font holds too many signatures");
    }
    return true;
  }

  // The DSIG table and its directory entry out, head's adjustment 0, then
  // 00 01.  The library lays out the rest as it does with the DSIG table
  // last, so the range is the signed file's own with that table cut off.
  bool Digested(std::string* why) {
    static constexpr uint8_t kTail[2] = {0x00, 0x01};
    return WriteFont(sfnt_, true, static_cast<int64_t>(size_) + 2, digested_, why) && digested_.Write(kTail, 2) == 2;
  }
  const uint8_t* DigestedBytes() { return static_cast<const uint8_t*>(digested_.Data()); }
  int64_t DigestedSize() { return digested_.Size(); }

  bool Sign(const std::vector<uint8_t>& der, std::vector<uint8_t>& signedFont, std::string* why) {
    if (der.empty() || der.size() > kMaxFont) return Fail(why, "the signature is empty or too large");
    if (old_ != nullptr) sfnt_.Factory().Insert(std::move(old_));
    auto* dsig = dynamic_cast<otf::DSIGTable*>(sfnt_.Find(kTagDsig, true));
    if (dsig == nullptr) return Fail(why, "the font's DSIG table cannot be made");
    dsig->AddSignature(der.data(), static_cast<uint32_t>(der.size()));
    uint64_t total = size_ + 32 + 8 + 12ull * dsig->NumSignatures();
    for (const auto& block : dsig->Blocks()) total += block.size() + 8;
    if (total > kMaxFont) return Fail(why, "the signed font would be too large");
    // A write before this one left its adjustment in head; the file is
    // summed with a zero one.
    sfnt_.Factory().FindAs<otf::HEADTable>(kTagHead)->ClearCheckSumAdjustment();
    digested_.Attach(nullptr, 0);
    eng::TTF_FILE_RAM ram;
    if (!WriteFont(sfnt_, false, static_cast<int64_t>(total), ram, why)) return false;
    const auto* bytes = static_cast<const uint8_t*>(ram.Data());
    signedFont.assign(bytes, bytes + ram.Size());
    return true;
  }

 private:
  otf::OpenTypeFont sfnt_;
  std::unique_ptr<otf::FontTable> old_;
  size_t size_ = 0;
  eng::TTF_FILE_RAM digested_;
};

}  // namespace

bool SfntDigestedBytes(const std::vector<uint8_t>& font, std::vector<uint8_t>& digested, std::string* why) {
  SfntSigning signing;
  if (!signing.Read(font, why) || !signing.Digested(why)) return false;
  const uint8_t* bytes = signing.DigestedBytes();
  digested.assign(bytes, bytes + signing.DigestedSize());
  return true;
}

bool SfntAddSignature(const std::vector<uint8_t>& font, const std::vector<uint8_t>& der,
                      std::vector<uint8_t>& signedFont, std::string* why) {
  SfntSigning signing;
  return signing.Read(font, why) && signing.Sign(der, signedFont, why);
}

int32_t SignFontBytesInMemory(const std::vector<uint8_t>& font, const SigningSettings& settings,
                              const std::string& password, const std::u16string& programName,
                              std::vector<uint8_t>& signedFont, std::string* report) {
  std::string why;
  // Read once: the digested form, then the signed one from the same tables.
  SfntSigning signing;
  if (!signing.Read(font, &why) || !signing.Digested(&why)) {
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
  const int32_t code = sign::SignFontBytes(signing.DigestedBytes(), static_cast<int32_t>(signing.DigestedSize()),
                                           settings.certificatePath, settings.keyPath, password.c_str(), options, der);
  if (code != 0) return code;
  if (settings.timeStamp && settings.timeStampUrl.empty())
    stampReport = "Time stamp: no time-stamp server is set in Preferences; the font is signed without a time stamp.";
  if (report != nullptr) *report = stampReport;
  if (!signing.Sign(der, signedFont, &why)) {
    if (report != nullptr) *report = "The font cannot be signed: " + why + ".";
    return sign::kSignCannotSign;
  }
  return 0;
}

int32_t PrepareFontSigning(Obj /*font*/) {
  Pending().Clear();
  if (!Services().settings) return sign::kSignCannotSign;
  const SigningSettings settings = Services().settings();
  // A key that opens without a password (a plain PEM or DER key) is never
  // asked about, and a file that is no key is refused before anyone is
  // asked for a password.
  int32_t code = sign::LoadSigningKey(settings.keyPath.c_str(), nullptr);
  if (code == 0) {
    Pending().Set(std::string());
    return 0;
  }
  if (code != sign::kSignBadPassword) return code;
  std::string password;
  if (!settings.askPassword && Services().storedPassword) password = Services().storedPassword();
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
