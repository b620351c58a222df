// The password hash against Python's hashlib and RFC 1321, and the lock.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kip/epar/password.h"
#include "kip/testing/oracles.h"

namespace epar {
namespace {

std::string Hex(const uint8_t* digest, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    out += two;
  }
  return out;
}

TEST(MD5Test, RFC1321Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, expected] : vectors) {
    CMD5Checksum md5;
    // Fed in two pieces to go through more than one update.
    const size_t half = std::strlen(input) / 2;
    md5.Update(input, half);
    md5.Update(input + half, std::strlen(input) - half);
    uint8_t digest[16];
    md5.Finish(digest);
    EXPECT_EQ(Hex(digest, 16), expected) << input;
    char16_t* text = CMD5Checksum::GetMD5Text(input, std::strlen(input));
    char* utf8 = WideToUtf8(text);
    EXPECT_EQ(std::string(utf8), std::string(expected).substr(0, 16));
    std::free(utf8);
    std::free(text);
  }
}

TEST(PasswordTest, HashMatchesPythonOverUtf16LittleEndianUnits) {
  KIP_REQUIRE_PYTHON_MODULE("hashlib");
  // ASCII, accented, beyond the BMP (a surrogate pair: two units).
  for (const char* password : {"open sesame", "m\xC3\xB6t\xC3\xB6rhead", "\xF0\x9F\x94\x91key"}) {
    SmartPtr<UString> hash = HashPassword(UString::FromUtf8(password));
    ASSERT_TRUE(hash);
    // The password travels to Python as hex of its UTF-8 bytes, never as
    // text on a command line.
    std::string hex;
    for (const char* p = password; *p != '\0'; ++p) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(*p));
      hex += two;
    }
    const std::string command = std::string(kip::testing::Python()) +
                                " -c 'import hashlib,sys; print(hashlib.md5(bytes.fromhex(sys.argv[1])"
                                ".decode(\"utf-8\").encode(\"utf-16-le\")).hexdigest()[:16])' " + hex;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(std::string(hash->Utf8()) + "\n", line);
  }
  EXPECT_TRUE(HashPassword(UString::FromUtf8("")).IsNull());
  EXPECT_TRUE(HashPassword(nullptr).IsNull());
  EXPECT_FALSE(HashPassword(UString::FromUtf8("ab"))->Equals(HashPassword(UString::FromUtf8("ba"))));
}

TEST(PasswordTest, SettingCheckingAndClearing) {
  SmartPtr<Document> d = Document::Create(1);
  EXPECT_TRUE(CheckPassword(d, nullptr));
  EXPECT_FALSE(CheckPassword(d, UString::CreateEmpty()));
  EXPECT_FALSE(CheckPassword(nullptr, nullptr));
  EXPECT_EQ(SetPassword(nullptr, nullptr, nullptr), 1);

  SmartPtr<UString> first = HashPassword(UString::FromUtf8("first"));
  ASSERT_EQ(SetPassword(d, UString::FromUtf8("first"), nullptr), 0);
  EXPECT_TRUE(d->GetSection(kPasswordKey, 0)->GetString(kEnglish)->Equals(first));
  EXPECT_TRUE(CheckPassword(d, first));
  EXPECT_FALSE(CheckPassword(d, nullptr));

  // A wrong old hash, or none at all, changes nothing.
  EXPECT_EQ(SetPassword(d, UString::FromUtf8("second"), HashPassword(UString::FromUtf8("wrong"))), 6);
  EXPECT_EQ(SetPassword(d, UString::FromUtf8("second"), nullptr), 6);
  EXPECT_TRUE(CheckPassword(d, first));
  ASSERT_EQ(SetPassword(d, UString::FromUtf8("second"), first), 0);
  SmartPtr<UString> second = HashPassword(UString::FromUtf8("second"));
  EXPECT_TRUE(CheckPassword(d, second));
  EXPECT_EQ(d->CountSections(kPasswordKey), 1u);

  // An empty new password clears the lock; the section goes with its text.
  ASSERT_EQ(SetPassword(d, UString::CreateEmpty(), second), 0);
  EXPECT_EQ(d->CountSections(kPasswordKey), 0u);
  EXPECT_TRUE(CheckPassword(d, nullptr));

  // A PASSWORD section without English text is no password.
  SmartPtr<Section> s = Section::CreateWithKey(kPasswordKey);
  s->SetString(UString::FromUtf8("mot"), 1036);
  d->AddSection(s);
  EXPECT_TRUE(CheckPassword(d, nullptr));
  ASSERT_EQ(SetPassword(d, UString::CreateEmpty(), nullptr), 0);
  EXPECT_TRUE(s->GetString(1036));  // kept: the section still has a text
}

}  // namespace
}  // namespace epar
