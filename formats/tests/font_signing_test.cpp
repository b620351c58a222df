// Signing sfnt files: the digested range recomputed by an independent
// script from the signed file, fontTools, ots-sanitize and FreeType reading
// the result, the fonts that cannot be signed, and the file written beside
// and renamed (the unsigned file kept on failure).
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/formats/font_signing.h"
#include "kip/sign/authenticode.h"
#include "kip/testing/files.h"
#include "kip/testing/oracles.h"
#include "support/fixture_paths.h"

namespace kip {
namespace {

using ::kip::testing::RunCommand;
using ::kip::testing::RunPythonScript;

std::string Fixture(const std::string& name) { return sign::testing::SigningFixtureFolder() + "/" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) { return ::kip::testing::ReadFileBytes(path); }
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SigningSettings Settings() {
  SigningSettings s;
  s.askPassword = false;
  s.certificatePath = Fixture("bundle.spc");
  s.keyPath = Fixture("p1.pvk");
  return s;
}

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The digest the SpcIndirectData of the font's signature `index` carries.
std::vector<uint8_t> SignedDigest(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  EXPECT_NE(p7, nullptr);
  if (p7 == nullptr) return {};
  const ASN1_STRING* seq = p7->d.sign->contents->d.other->value.sequence;
  std::vector<uint8_t> digest(seq->data + seq->length - 20, seq->data + seq->length);
  PKCS7_free(p7);
  return digest;
}

// Reads the signed file with fontTools, recomputes the digested range from
// it alone (DSIG and its entry out, offsets moved back, head's adjustment
// 0, then 00 01) and compares the other tables with the unsigned file.
constexpr const char* kCheckScript = R"PY(
import hashlib, struct, sys
from fontTools.ttLib import TTFont
signed_path, unsigned_path, index = sys.argv[1], sys.argv[2], int(sys.argv[3])
f = TTFont(signed_path)
u = TTFont(unsigned_path)
dsig = f["DSIG"]
assert dsig.ulVersion == 1
sig = dsig.signatureRecords[index]
assert sig.ulFormat == 1 and sig.ulLength == len(sig.pkcs7) + 8, (sig.ulFormat, sig.ulLength)
for tag in u.keys():
    if tag in ("GlyphOrder", "DSIG"):
        continue
    a, b = f.reader[tag], u.reader[tag]
    if tag == "head":
        a, b = a[:8] + a[12:], b[:8] + b[12:]
    assert a == b, tag
data = open(signed_path, "rb").read()
n = struct.unpack(">H", data[4:6])[0]
records = [data[12 + 16 * i: 28 + 16 * i] for i in range(n)]
dsig_offset = [struct.unpack(">I", r[8:12])[0] for r in records if r[:4] == b"DSIG"][0]
kept = [r for r in records if r[:4] != b"DSIG"]
m = len(kept)
power = 1 << (m.bit_length() - 1)
out = bytearray(data[:4] + struct.pack(">HHHH", m, power * 16, power.bit_length() - 1, m * 16 - power * 16))
for r in kept:
    out += r[:8] + struct.pack(">I", struct.unpack(">I", r[8:12])[0] - 16) + r[12:]
out += data[12 + 16 * n: dsig_offset]
head = [r for r in kept if r[:4] == b"head"][0]
at = struct.unpack(">I", head[8:12])[0] - 16 + 8
out[at:at + 4] = b"\0\0\0\0"
out += b"\x00\x01"
print(hashlib.sha1(bytes(out)).hexdigest())
)PY";

class FontSigning : public ::testing::Test {
 protected:
  void SignAndCheck(const std::string& path) {
    const std::vector<uint8_t> font = ReadAll(path);
    std::vector<uint8_t> signedFont;
    std::string report = "x";
    ASSERT_EQ(SignFontBytesInMemory(font, Settings(), "secret", u"Kipwriter Test", signedFont, &report), 0);
    EXPECT_EQ(report, "");
    const std::string dir = ::testing::TempDir();
    const std::string out = dir + "kip_signed_" + std::to_string(::getpid()) + (path.back() == 'f' ? ".otf" : ".ttf");
    WriteAll(out, signedFont);

    // The DSIG's signature is a signed data object whose digest is that of
    // the range the script computes from the signed file.
    std::vector<uint8_t> digested;
    ASSERT_TRUE(SfntDigestedBytes(signedFont, digested, nullptr));
    std::vector<uint8_t> original;
    ASSERT_TRUE(SfntDigestedBytes(font, original, nullptr));
    EXPECT_EQ(digested, original) << "signing changes nothing inside the digested range";
    bool ok = false;
    const std::string printed = RunPythonScript(kCheckScript, {out, path, "0"}, &ok);
    ASSERT_TRUE(ok) << printed;
    // The signature's own digest, found in the DSIG table's block.
    const uint16_t n = static_cast<uint16_t>(signedFont[4] << 8 | signedFont[5]);
    std::vector<uint8_t> der;
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t* r = signedFont.data() + 12 + 16 * i;
      if (std::string(reinterpret_cast<const char*>(r), 4) != "DSIG") continue;
      const uint32_t off = static_cast<uint32_t>(r[8] << 24 | r[9] << 16 | r[10] << 8 | r[11]);
      // One signature: the block follows the header and its record; two
      // reserved words, the length, the DER.
      const uint8_t* block = signedFont.data() + off + 20;
      const uint32_t len = static_cast<uint32_t>(block[4] << 24 | block[5] << 16 | block[6] << 8 | block[7]);
      der.assign(block + 8, block + 8 + len);
    }
    EXPECT_EQ(Hex(SignedDigest(der)) + "\n", printed);
    EXPECT_EQ(Hex(sign::Digest(sign::kDigestSha1, digested.data(), digested.size())) + "\n", printed);

    bool sane = false;
    const std::string ots = RunCommand("ots-sanitize '" + out + "' /dev/null 2>&1", &sane);
    EXPECT_TRUE(sane) << ots;
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    EXPECT_EQ(FT_New_Memory_Face(library, signedFont.data(), static_cast<FT_Long>(signedFont.size()), 0, &face), 0);
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    ::unlink(out.c_str());
  }
};

TEST_F(FontSigning, TrueTypeAndCffFontsSignVerifiably) {
  std::string tool;
  KIP_REQUIRE_TOOL(tool, "ots-sanitize");
  std::string ttf, otf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  SignAndCheck(ttf);
  SignAndCheck(otf);
}

TEST_F(FontSigning, ASecondSignatureJoinsTheFirstAndBothCoverTheSameRange) {
  std::string ttf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  const std::vector<uint8_t> font = ReadAll(ttf);
  std::vector<uint8_t> once, twice;
  ASSERT_EQ(SignFontBytesInMemory(font, Settings(), "secret", u"", once, nullptr), 0);
  ASSERT_EQ(SignFontBytesInMemory(once, Settings(), "secret", u"", twice, nullptr), 0);
  const std::string out = ::testing::TempDir() + "kip_signed_twice.ttf";
  WriteAll(out, twice);
  bool ok = false;
  const std::string first = RunPythonScript(kCheckScript, {out, ttf, "0"}, &ok);
  ASSERT_TRUE(ok) << first;
  const std::string second = RunPythonScript(kCheckScript, {out, ttf, "1"}, &ok);
  ASSERT_TRUE(ok) << second;
  EXPECT_EQ(first, second);
  ::unlink(out.c_str());
}

TEST_F(FontSigning, FontsThatCannotBeSignedSayWhy) {
  std::string ttf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  const std::vector<uint8_t> font = ReadAll(ttf);
  auto renamed = [&](const char* from, const char* to) {
    std::vector<uint8_t> f = font;
    const uint16_t n = static_cast<uint16_t>(f[4] << 8 | f[5]);
    for (uint16_t i = 0; i < n; ++i)
      if (std::memcmp(f.data() + 12 + 16 * i, from, 4) == 0) std::memcpy(f.data() + 12 + 16 * i, to, 4);
    return f;
  };
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  ttc.insert(ttc.end(), font.begin(), font.end());
  std::vector<uint8_t> outside = font;
  outside[12 + 12] = 0x7F;  // the first table's length far past the file
  std::vector<uint8_t> forbidding;
  ASSERT_EQ(SignFontBytesInMemory(font, Settings(), "secret", u"", forbidding, nullptr), 0);
  {
    const uint16_t n = static_cast<uint16_t>(forbidding[4] << 8 | forbidding[5]);
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t* r = forbidding.data() + 12 + 16 * i;
      if (std::memcmp(r, "DSIG", 4) != 0) continue;
      const uint32_t off = static_cast<uint32_t>(r[8] << 24 | r[9] << 16 | r[10] << 8 | r[11]);
      forbidding[off + 7] = 1;  // flags: cannot be resigned
    }
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> font;
  };
  const Case cases[] = {
      {"no head table", renamed("head", "hea_")},
      {"a collection", ttc},
      {"a table outside the file", outside},
      {"empty", {}},
      {"not a font", {'%', '!', 'P', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a signature that forbids more", forbidding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    std::string report;
    EXPECT_EQ(SignFontBytesInMemory(c.font, Settings(), "secret", u"", out, &report), 5004);
    EXPECT_NE(report, "");
  }
}

// The driver: the password asked once when none is stored, the file
// replaced only when the signed font is complete.
TEST_F(FontSigning, SignFontFileReplacesTheFileOrKeepsIt) {
  std::string ttf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  const std::string path = ::testing::TempDir() + "kip_sign_driver.ttf";
  WriteAll(path, ReadAll(ttf));
  static int asked = 0;
  static int alerts = 0;
  static std::string stored;
  static std::vector<std::string> answers;
  static std::vector<std::string> reports;
  asked = alerts = 0;
  stored.clear();
  SigningServices services;
  services.settings = [] { return Settings(); };
  services.storedPassword = [] { return stored; };
  services.storePassword = [](const std::string& p) { stored = p; };
  services.askPassword = [](const std::string& keyPath, std::string* password) {
    EXPECT_EQ(keyPath, Fixture("p1.pvk"));
    if (asked >= static_cast<int>(answers.size())) return false;
    *password = answers[static_cast<size_t>(asked++)];
    return true;
  };
  services.incorrectPassword = [] { ++alerts; };
  services.report = [](const std::string& line) { reports.push_back(line); };
  SetSigningServices(services);

  // Nothing stored: asked (a wrong password first, then the right one).
  answers = {"wrong", "secret"};
  EXPECT_EQ(PrepareFontSigning(nullptr), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(stored, "secret") << "remembered for the session";
  EXPECT_EQ(SignFontFile(nullptr, path), 0);
  std::vector<uint8_t> digested;
  EXPECT_TRUE(SfntDigestedBytes(ReadAll(path), digested, nullptr));
  // Now stored: not asked again.
  asked = 0;
  EXPECT_EQ(SignFontFile(nullptr, path), 0);
  EXPECT_EQ(asked, 0);

  // Cancel: -1 before writing; nothing pending afterwards.
  stored.clear();
  answers.clear();
  EXPECT_EQ(PrepareFontSigning(nullptr), -1);

  // A folder that cannot take the file beside: 5004, the file unchanged.
  const std::string dir = ::testing::TempDir() + "kip_sign_ro";
  ::mkdir(dir.c_str(), 0700);
  const std::string locked = dir + "/f.ttf";
  WriteAll(locked, ReadAll(ttf));
  ::chmod(dir.c_str(), 0500);
  stored = "secret";
  if (::access(dir.c_str(), W_OK) != 0) {  // root writes anywhere
    reports.clear();
    EXPECT_EQ(SignFontFile(nullptr, locked), 5004);
    EXPECT_EQ(ReadAll(locked), ReadAll(ttf));
    EXPECT_FALSE(reports.empty());
  }
  ::chmod(dir.c_str(), 0700);
  ::unlink(locked.c_str());
  ::rmdir(dir.c_str());
  // An unreadable font: 5004, never a silent end.
  EXPECT_EQ(SignFontFile(nullptr, dir + "/missing.ttf"), 5004);
  SetSigningServices({});
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace kip
