// Certificates, certificate files and PKCS #7 signed data, checked against
// libcrypto's own parsers and the openssl command.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kip/sign/mime.h"
#include "kip/sign/pkcs7.h"
#include "kip/testing/oracles.h"
#include "support/sign_test_support.h"

namespace sign {
namespace {

using testing::Bytes;
using testing::DataPath;
using testing::Encoded;
using testing::Hex;
using testing::ReadFileBytes;
using testing::ThrowsCode;

// Base64 text of `bytes` in lines of 72 characters.
void Base64MimeEncoderLines(const std::vector<uint8_t>& bytes, std::string* text) {
  // The text ends with a line break after the last line too, unlike the joined text of the
  // encoder's own tests.
  Base64MimeEncoder encoder(bytes.data(), static_cast<int32_t>(bytes.size()));
  for (const char* line = encoder.NextLine(); line != nullptr; line = encoder.NextLine()) {
    *text += line;
    *text += "\r\n";
  }
}

std::vector<uint8_t> RawBytes(const PKCS7_certificate& cert) {
  // The cast is unchecked, so cert must come from a successful read or decode, which fills raw
  // with an ASN1_RawObject.
  const auto* raw = static_cast<const ASN1_RawObject*>(cert.raw.Get());
  return std::vector<uint8_t>(raw->Data(), raw->Data() + raw->Length());
}

// What libcrypto finds in a DER certificate.
struct OracleFacts {
  // Stays false when libcrypto cannot parse the certificate or its key is of another kind; n and e
  // are then null and must not be compared.
  bool rsa = false;
  std::vector<uint8_t> issuer, serial;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n{nullptr, BN_free}, e{nullptr, BN_free};
};

OracleFacts FactsOf(const std::vector<uint8_t>& der) {
  OracleFacts facts;
  // d2i_X509 moves the pointer it is given past what it read, so it gets a copy of the start
  // address.
  const unsigned char* p = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
  EXPECT_NE(x, nullptr);
  if (x == nullptr) return facts;
  unsigned char* out = nullptr;
  // With a null out pointer i2d allocates the buffer and points out to it. The result is the whole
  // Name, header included, as is the INTEGER below.
  int len = i2d_X509_NAME(X509_get_issuer_name(x.get()), &out);
  facts.issuer.assign(out, out + len);
  OPENSSL_free(out);
  // Must be null again before the next call: i2d writes into a buffer it is given, and this one
  // has just been freed.
  out = nullptr;
  len = i2d_ASN1_INTEGER(X509_get0_serialNumber(x.get()), &out);
  facts.serial.assign(out, out + len);
  OPENSSL_free(out);
  // A get0 function lends its pointer; the key belongs to the certificate and is not freed here.
  EVP_PKEY* key = X509_get0_pubkey(x.get());
  // The key is null when libcrypto cannot decode it, which counts as not RSA.
  facts.rsa = key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
  if (facts.rsa) {
    // Null pointers make EVP_PKEY_get_bn_param allocate the numbers; facts then takes them over
    // and frees them.
    BIGNUM *n = nullptr, *e = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, "n", &n), 1);
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, "e", &e), 1);
    facts.n.reset(n);
    facts.e.reset(e);
  }
  return facts;
}

// A little-endian INTEGER content equals the number, with the length of its
// INTEGER content (a leading zero octet included when the top bit is set).
void ExpectNumber(const std::vector<uint8_t>& le, const BIGNUM* expected, const std::string& what) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> ours(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr),
                                                   BN_free);
  EXPECT_EQ(BN_cmp(ours.get(), expected), 0) << what;
  // A bit count divisible by 8 means the top bit of the first octet is set, so DER needs a zero
  // octet in front. A 2048-bit modulus takes 256 + 1 = 257 octets; the exponent 65537 has 17 bits
  // and takes 3.
  EXPECT_EQ(static_cast<int>(le.size()), BN_num_bytes(expected) + (BN_num_bits(expected) % 8 == 0 ? 1 : 0)) << what;
}

void ExpectFactsEqualOracle(const PKCS7_certificate& cert, const std::vector<uint8_t>& der, const std::string& what) {
  const OracleFacts facts = FactsOf(der);
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(facts.rsa) << what;
  const X509_certificate& x = *cert.certificate;
  ExpectNumber(x.modulus, facts.n.get(), what + " modulus");
  ExpectNumber(x.exponent, facts.e.get(), what + " exponent");
  EXPECT_EQ(x.issuer, facts.issuer) << what;
  EXPECT_EQ(x.serial, facts.serial) << what;
}

TEST(Certificates, SystemCertificatesEqualLibcrypto) {
  const std::string folder = "/usr/share/ca-certificates/mozilla";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    const std::string missing = ::kip::testing::MissingText("the certificates " + folder, "ca-certificates");
    // A machine without the certificates fails the test only where the oracles are required;
    // elsewhere the test is skipped.
    if (::kip::testing::OraclesRequired()) GTEST_FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test comes first because size() - 4 would wrap for shorter names. It also leaves
    // out a file named just ".crt".
    if (name.size() > 4 && name.substr(name.size() - 4) == ".crt") names.push_back(name);
  }
  ::closedir(dir);
  // Guards against a folder that exists but is nearly empty, where the loop would prove little.
  ASSERT_GT(names.size(), 100u);
  int rsa = 0, refused = 0;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // A new list for each file, so the count of 1 below speaks of this file alone.
    ASN1_Array<PKCS7_certificate> list;
    const CertificateFileResult result = ReadCertificateFile(path.c_str(), list);
    // The oracle reads the same PEM file.
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "r"), std::fclose);
    std::unique_ptr<X509, decltype(&X509_free)> x(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), X509_free);
    ASSERT_NE(x, nullptr) << name;
    unsigned char* der = nullptr;
    const int len = i2d_X509(x.get(), &der);
    const std::vector<uint8_t> bytes(der, der + len);
    OPENSSL_free(der);
    // libcrypto decides which outcome is expected, so a certificate wrongly refused or wrongly
    // accepted fails by name.
    if (!FactsOf(bytes).rsa) {
      EXPECT_EQ(result, CertificateFileResult::kNoCertificate) << name;  // elliptic-curve keys are refused
      ++refused;
      continue;
    }
    ++rsa;
    ASSERT_EQ(result, CertificateFileResult::kRead) << name;
    ASSERT_EQ(list.Count(), 1) << name;
    EXPECT_EQ(RawBytes(list[0]), bytes) << name;
    ExpectFactsEqualOracle(list[0], bytes, name);
  }
  RecordProperty("rsa", rsa);
  RecordProperty("refused", refused);
  // Both kinds must occur, or one branch of the loop was never tested.
  EXPECT_GT(rsa, 0);
  EXPECT_GT(refused, 0);
}

// Each certificate is stored once as DER and again in four other forms. All five must give the
// same raw bytes, purpose and numbers, and encoding the certificate must write those bytes back.
TEST(Certificates, EveryFormOfAFileGivesTheDerBytesAndPurpose) {
  struct Case {
    const char* name;
    int32_t purpose;
  } cases[] = {{"cert_cs21", kPurposeIndividual}, {"cert_cs2122", kPurposeCommercial}, {"cert_v1", kPurposeNone}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> der = ReadFileBytes(DataPath(std::string(c.name) + ".der"));
    for (const char* form : {".der", ".pem", ".b64", ".u16", ".u16bom"}) {
      const std::string what = std::string(c.name) + form;
      ASN1_Array<PKCS7_certificate> list;
      ASSERT_EQ(ReadCertificateFile(DataPath(what).c_str(), list), CertificateFileResult::kRead) << what;
      ASSERT_EQ(list.Count(), 1) << what;
      EXPECT_EQ(RawBytes(list[0]), der) << what;
      EXPECT_EQ(list[0].certificate->purpose, c.purpose) << what;
      ExpectFactsEqualOracle(list[0], der, what);
      EXPECT_EQ(Encoded(list[0]), der) << what;
    }
  }
}

TEST(Certificates, RefusedFiles) {
  ASN1_Array<PKCS7_certificate> list;
  EXPECT_EQ(ReadCertificateFile("/nonexistent/kip.cer", list), CertificateFileResult::kCannotOpen);
  EXPECT_EQ(ReadCertificateFile(nullptr, list), CertificateFileResult::kCannotOpen);
  EXPECT_EQ(ReadCertificateFile(DataPath("cert_ec.der").c_str(), list), CertificateFileResult::kNoCertificate);
  EXPECT_TRUE(list.Empty());
  // The third text is well-formed PEM and DER but no certificate: MAMCAQU= decodes to 30 03 02 01
  // 05, a SEQUENCE that holds the INTEGER 5. The others are empty, a header line without a body,
  // and 4096 zero octets.
  for (const std::string& content : {std::string(), std::string("-----BEGIN CERTIFICATE-----"),
                                     std::string("-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n"),
                                     std::string(4096, '\0')}) {
    testing::TempFile file(content);
    EXPECT_EQ(ReadCertificateFile(file.path().c_str(), list), CertificateFileResult::kNoCertificate) << content;
  }
  // A sparse file of more than 2 GB is refused without being read.
  testing::TempFile sparse("");
  // 2^31 + 1 is past the largest int32_t, 2^31 - 1. The shift is done in 64 bits because it would
  // overflow an int.
  ASSERT_EQ(::truncate(sparse.path().c_str(), (int64_t{1} << 31) + 1), 0);
  EXPECT_EQ(ReadCertificateFile(sparse.path().c_str(), list), CertificateFileResult::kCannotOpen);
}

TEST(Certificates, VersionThreeWithoutCodeSigningHasNoPurpose) {
  ASN1_Array<PKCS7_certificate> list;
  ASSERT_EQ(ReadCertificateFile(DataPath("cert_plain.der").c_str(), list), CertificateFileResult::kRead);
  EXPECT_EQ(list[0].certificate->purpose, kPurposeNone);
}

// The certificate with its extended-key-usage extension's value claiming
// `claim` (length octets), the enclosing lengths left as they were.
std::vector<uint8_t> WithKeyUsageLength(const std::vector<uint8_t>& der, const std::vector<uint8_t>& claim) {
  const std::vector<uint8_t> eku = Hex("06 03 55 1D 25");
  auto at = std::search(der.begin(), der.end(), eku.begin(), eku.end());
  EXPECT_NE(at, der.end());
  // Keeps everything up to and including the five octets of the identifier. The value's tag and
  // the claimed length follow, then the old content. Skipping two octets is right only where the
  // value follows the identifier directly, with no critical flag between, and has a one-octet
  // length.
  std::vector<uint8_t> out(der.begin(), at + 5);
  out.push_back(0x04);
  out.insert(out.end(), claim.begin(), claim.end());
  out.insert(out.end(), at + 7, der.end());  // past the original 04 LL
  return out;
}

TEST(Certificates, HostileCertificatesAreRefusedWithoutLargeAllocations) {
  const std::vector<uint8_t> der = ReadFileBytes(DataPath("cert_cs21.der"));
  // A key usage claiming 2 GB, inside base64 text (whose size is unknown).
  const std::vector<uint8_t> hostile = WithKeyUsageLength(der, Hex("84 7F FF FF FF"));
  std::string text;
  Base64MimeEncoderLines(hostile, &text);
  testing::TempFile file(text);
  ASN1_Array<PKCS7_certificate> list;
  EXPECT_EQ(ReadCertificateFile(file.path().c_str(), list), CertificateFileResult::kNoCertificate);
  // Cut at every offset: never a certificate, never a read outside the bytes.
  for (size_t cut = 0; cut < der.size(); ++cut) {
    Bytes in(std::vector<uint8_t>(der.begin(), der.begin() + static_cast<long>(cut)));
    // The decoder works on the stream inside `in`, so `in` is declared first and outlives it.
    BER_decoder d(&in.stream());
    PKCS7_certificate cert;
    EXPECT_FALSE(cert.Decode(d)) << cut;
  }
}

}  // namespace
}  // namespace sign
