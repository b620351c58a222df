// PVK key files made by `openssl rsa -outform PVK` (strong, weak, none) and
// files built here from the unencrypted one, for every bound of the format.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kip/sign/pvk.h"
#include "support/sign_test_support.h"
#include "support/signing_fixtures.h"

namespace sign {
namespace {

using testing::Bytes;
using testing::Fixture;
using testing::ReadFileBytes;
using testing::TempFile;

// Returns ReadPvkKey's result, 0 for success. The modulus is written only when a key came back, so
// after a refusal the caller's string is unchanged.
int Read(const std::vector<uint8_t>& file, const char* password, std::string* modulus = nullptr) {
  Bytes in(file);
  // Starts as null so that a refusal which sets no key can be told apart, and because
  // EVP_PKEY_free accepts null.
  EVP_PKEY* key = nullptr;
  const int result = ReadPvkKey(in.stream(), password, &key);
  if (key != nullptr && modulus != nullptr) {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    // Gives upper-case hex in a buffer of libcrypto's, hence OPENSSL_free.
    char* hex = BN_bn2hex(n);
    *modulus = hex;
    OPENSSL_free(hex);
    BN_free(n);
  }
  EVP_PKEY_free(key);
  return result;
}

std::string OpensslModulus() {
  std::ifstream in(Fixture("p1.modulus"));
  std::string line;
  std::getline(in, line);
  // Keeps what follows the '='. In a line without one, find gives npos, npos + 1 wraps to 0, and
  // the whole line is returned.
  return line.substr(line.find('=') + 1);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Lowest octet first: 0xB0B5F11E is stored as 1E F1 B5 B0. The vector must already reach at + 4.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PVK file of `blob` (decrypted form) under a password, RC4 with the
// 128-bit key of SHA-1(salt + password).
std::vector<uint8_t> MakePvk(std::vector<uint8_t> blob, const std::string& password,
                             const std::vector<uint8_t>& salt) {
  // The salt is hashed before the password; the other order gives another key.
  std::vector<uint8_t> derivation = salt;
  derivation.insert(derivation.end(), password.begin(), password.end());
  uint8_t digest[20];
  unsigned int n = 0;
  EVP_Digest(derivation.data(), derivation.size(), digest, &n, EVP_sha1(), nullptr);
  // RC4 is found in OpenSSL's legacy provider, which is not loaded by default. A separate library
  // context keeps that choice out of the default one, and being static it is built once and shared
  // by all calls.
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "legacy");
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int out = 0;
  // RC4 takes 16 octets of key unless told otherwise, so the last 4 of the 20 digest octets are
  // not used.
  EVP_EncryptInit_ex2(ctx, rc4, digest, nullptr, nullptr);
  // Encrypts in place from offset 8; the first 8 octets of the blob stay readable. The blob must
  // have at least 8 octets, or the unsigned subtraction wraps.
  EVP_EncryptUpdate(ctx, blob.data() + 8, &out, blob.data() + 8, static_cast<int>(blob.size() - 8));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  // The header is 24 octets, all zero at first. Offset 4 is never written, so the reserved field
  // stays 0; the salt length goes to 16 and the key length to 20.
  std::vector<uint8_t> file(24);
  Put32(file, 0, 0xB0B5F11E);
  Put32(file, 8, 1);
  Put32(file, 12, 1);
  Put32(file, 16, static_cast<uint32_t>(salt.size()));
  Put32(file, 20, static_cast<uint32_t>(blob.size()));
  file.insert(file.end(), salt.begin(), salt.end());
  file.insert(file.end(), blob.begin(), blob.end());
  return file;
}

// The decrypted key blob of the signer's key (the unencrypted PVK file's).
std::vector<uint8_t> PlainBlob() {
  const std::vector<uint8_t> none = ReadFileBytes(Fixture("p1_none.pvk"));
  // The blob starts right after the 24-octet header, because the unencrypted file has no salt in
  // between.
  return std::vector<uint8_t>(none.begin() + 24, none.end());
}

TEST(PvkKey, OpensslFilesOpenWithTheirPassword) {
  const std::string modulus = OpensslModulus();
  for (const char* name : {"p1.pvk", "p1_weak.pvk"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadFileBytes(Fixture(name));
    std::string read;
    EXPECT_EQ(Read(file, "secret", &read), 0);
    EXPECT_EQ(read, modulus);  // the 40-bit file opens on the second attempt
    // A password that differs only in case, and none at all, must both end as a password error and
    // not as a bad file.
    EXPECT_EQ(Read(file, "Secret"), kErrPvkPassword);
    EXPECT_EQ(Read(file, nullptr), kErrPvkPassword);
  }
  // An unencrypted key file is refused: without a password as no PVK file,
  // with one as a password that does not open it.
  const std::vector<uint8_t> none = ReadFileBytes(Fixture("p1_none.pvk"));
  EXPECT_EQ(Read(none, nullptr), kErrPvkFile);
  EXPECT_EQ(Read(none, ""), kErrPvkFile);
  EXPECT_EQ(Read(none, "secret"), kErrPvkPassword);
}

TEST(PvkKey, NoSaltUsesThePasswordAlone) {
  std::string read;
  // With an empty salt the header says length 0 and the key is the SHA-1 of "pw" alone.
  EXPECT_EQ(Read(MakePvk(PlainBlob(), "pw", {}), "pw", &read), 0);
  EXPECT_EQ(read, OpensslModulus());
  EXPECT_EQ(Read(MakePvk(PlainBlob(), "pw", {}), "px"), kErrPvkPassword);
}

TEST(PvkKey, LengthsAndNumbersOutsideTheFileAreRefused) {
  const std::vector<uint8_t> salt(16, 0x5A);
  const std::vector<uint8_t> good = MakePvk(PlainBlob(), "pw", salt);
  // The unchanged file must open first; only then does each refusal below come from the one thing
  // that was changed.
  ASSERT_EQ(Read(good, "pw"), 0);
  // Changes the finished file, so the blob and its encryption stay intact. These cases test the
  // bounds of the outer header.
  auto withHeader = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    Put32(f, at, v);
    return f;
  };
  // Changes the blob before it is encrypted, so the password still opens the file and the wrong
  // number is met only after decryption. These cases end in a key error, not a file error.
  auto withBlob = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> blob = PlainBlob();
    Put32(blob, at, v);
    return MakePvk(blob, "pw", salt);
  };
  std::vector<uint8_t> shortBlob = PlainBlob();
  // MakePvk writes the shortened size into the header, so the file's own lengths agree and only
  // the numbers inside the blob run out.
  shortBlob.pop_back();
  std::vector<uint8_t> damaged = PlainBlob();
  damaged[damaged.size() - 3] ^= 0x40;  // a byte of the private exponent
  const uint32_t keyLength = static_cast<uint32_t>(PlainBlob().size());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int expected;
  };
  // Each bound is met closely: 23 octets of a 24-octet header, and 19 where the blob's fields up
  // to the exponent at offset 16 need 20. A key length of 2^32 - 1 plus the header would wrap to
  // 23 in 32 bits. Bit length 1000 gives 62.5 octets per half-size number, while 1008 and 16400
  // divide evenly by 16 and must be refused for other reasons.
  const Case cases[] = {
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 23), kErrPvkFile},
      {"magic", withHeader(0, 0xB0B5F11F), kErrPvkFile},
      {"reserved", withHeader(4, 1), kErrPvkFile},
      {"key length 0", withHeader(20, 0), kErrPvkFile},
      {"key length 19", withHeader(20, 19), kErrPvkFile},
      {"key length past the file", withHeader(20, keyLength + 1), kErrPvkFile},
      {"key length 2^32 - 1", withHeader(20, 0xFFFFFFFF), kErrPvkFile},
      {"salt past the file", withHeader(16, keyLength + 100), kErrPvkFile},
      {"truncated key", std::vector<uint8_t>(good.begin(), good.end() - 1), kErrPvkFile},
      {"bit length 1000", withBlob(12, 1000), kErrPvkKey},
      {"bit length 1008 (no key of that size)", withBlob(12, 1008), kErrPvkKey},
      {"bit length 512", withBlob(12, 512), kErrPvkKey},
      {"bit length 16400", withBlob(12, 16400), kErrPvkKey},
      {"bit length 0", withBlob(12, 0), kErrPvkKey},
      {"blob one byte short", MakePvk(shortBlob, "pw", salt), kErrPvkKey},
      {"numbers that are no key", MakePvk(damaged, "pw", salt), kErrPvkKey},
      {"exponent 0", withBlob(16, 0), kErrPvkKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.file, "pw"), c.expected);
  }
}

TEST(PvkKey, LoadSigningKeyTellsFileFromPassword) {
  // Reader errors reach the caller as two codes: 5002 for a password that does not open the file,
  // 5001 for a file that is missing or is no usable PVK file.
  EXPECT_EQ(LoadSigningKey(Fixture("p1.pvk").c_str(), "secret"), 0);
  EXPECT_EQ(LoadSigningKey(Fixture("p1.pvk").c_str(), "wrong"), 5002);
  EXPECT_EQ(LoadSigningKey(Fixture("missing.pvk").c_str(), "secret"), 5001);
  EXPECT_EQ(LoadSigningKey(Fixture("p1.pem").c_str(), "secret"), 5001);
  // With no password the unencrypted file is refused as a file, in line with what the reader
  // itself returns for it.
  EXPECT_EQ(LoadSigningKey(Fixture("p1_none.pvk").c_str(), nullptr), 5001);
}

}  // namespace
}  // namespace sign
