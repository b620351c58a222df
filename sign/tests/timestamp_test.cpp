// Time stamps from the local responder (openssl cms as the server), checked
// with libcrypto, and osslsigncode as the peer on both sides.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "kip/sign/authenticode.h"
#include "kip/sign/font_signature.h"
#include "kip/sign/timestamp.h"
#include "support/sign_test_support.h"
#include "support/signing_fixtures.h"

namespace sign {
namespace {

using testing::Fixture;
using testing::PlainHttpClient;
using testing::ReadFileBytes;
using testing::TimeStampResponder;

int Shell(const std::string& c) { return testing::Run(c); }

using P7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;
P7 Parse(const std::vector<uint8_t>& der) {
  // d2i_PKCS7 moves the pointer it is given, so it gets a copy. Bytes it cannot read give a null
  // result, which the tests check before use.
  const unsigned char* p = der.data();
  return P7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), &PKCS7_free);
}

std::vector<uint8_t> Signature() {
  const std::vector<uint8_t> data = {'f', 'o', 'n', 't'};
  std::vector<uint8_t> der;
  EXPECT_EQ(SignFontBytes(data.data(), 4, Fixture("cert.der"), Fixture("p1.pvk"), "secret", {}, der), 0);
  return der;
}

PKCS7_SIGNER_INFO* Signer(PKCS7* p7) { return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0); }

// The counter-signature of a stamped signature, or null.
P7 CounterSignatureCheck(PKCS7* p7, std::string* problem) {
  // The outcome goes to problem, which is written only when a check fails. Callers therefore pass
  // it empty, and clear it before a second check.
  PKCS7_SIGNER_INFO* si = Signer(p7);
  ASN1_TYPE* counter = PKCS7_get_attribute(si, NID_pkcs9_countersignature);
  if (counter == nullptr || counter->type != V_ASN1_SEQUENCE) {
    *problem = "no counterSignature";
    return P7(nullptr, &PKCS7_free);
  }
  // The attribute's sequence holds the complete encoding of a SignerInfo, header included, so it
  // can be decoded on its own.
  const unsigned char* p = counter->value.sequence->data;
  std::unique_ptr<PKCS7_SIGNER_INFO, decltype(&PKCS7_SIGNER_INFO_free)> cs(
      d2i_PKCS7_SIGNER_INFO(nullptr, &p, counter->value.sequence->length), &PKCS7_SIGNER_INFO_free);
  if (!cs) {
    *problem = "unreadable counterSignature";
    return P7(nullptr, &PKCS7_free);
  }
  // messageDigest = SHA-1 of our encryptedDigest.
  ASN1_OCTET_STRING* md = PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(cs.get()));
  // Comparing with a digest computed afresh ties the stamp to this signature: a stamp made for
  // another encryptedDigest would differ here.
  const std::vector<uint8_t> want = Digest(kDigestSha1, si->enc_digest->data, si->enc_digest->length);
  if (md == nullptr || std::vector<uint8_t>(md->data, md->data + md->length) != want) *problem = "messageDigest";
  // Verified with the TSA's key.
  FILE* f = std::fopen(Fixture("tsa.pem").c_str(), "r");
  X509* tsa = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  unsigned char* set = nullptr;
  // Inside the SignerInfo the attributes carry a context tag, but the signature covers them
  // encoded as a SET, so they are encoded again with that tag. OpenSSL allocates the buffer
  // because set is null, and OPENSSL_free releases it.
  const int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(cs->auth_attr), &set, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(tsa));
  // Only 1 means a match; 0 and negative results are both failures.
  if (EVP_DigestVerify(ctx, cs->enc_digest->data, cs->enc_digest->length, set, static_cast<size_t>(n)) != 1)
    *problem = "counter-signature does not verify with the TSA key";
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(set);
  X509_free(tsa);
  return P7(nullptr, &PKCS7_free);
}

TEST(TimeStamp, RequestOfA128ByteValue) {
  std::vector<uint8_t> value(128);
  for (int i = 0; i < 128; ++i) value[i] = static_cast<uint8_t>(i * 7);
  TimeStampRequest request;
  request.SetData(value.data(), 128);
  std::vector<uint8_t> der = testing::Encoded(request);
  // 35 header bytes and 128 of data make 163. From the inside: 3 + 128 = 131 (83), 11 + 3 + 131 =
  // 145 (91), 12 + 3 + 145 = 160 (A0), and 3 more for the outer header.
  ASSERT_EQ(der.size(), 163u);
  EXPECT_EQ(std::vector<uint8_t>(der.begin(), der.begin() + 35),
            testing::Hex("30 81 A0 06 0A 2B 06 01 04 01 82 37 03 02 01 30 81 91 06 09 2A 86 48 86 F7 0D 01 07 01"
                         "A0 81 83 04 81 80"));
  const std::string text = TimeStampRequestText(value.data(), 128);
  // 163 bytes make 55 base64 groups, 220 characters. Lines of 72 give three full lines and 4
  // characters over, hence three breaks; the last stands at 3 * 72 plus the two earlier breaks,
  // 220.
  EXPECT_EQ(text.size(), 220u + 3 * 2);
  EXPECT_EQ(text.find("\r\n"), 72u);
  EXPECT_EQ(text.rfind("\r\n"), 72u * 3 + 4);
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

TEST(TimeStamp, UrlParts) {
  // The port stays with the host, even after a bracketed IPv6 address, while query and fragment
  // are cut from the path. A URL with no path after the host is refused.
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"http://ts.example/scripts/timstamp.dll", true, "http", "ts.example", "/scripts/timstamp.dll"},
      {"https://127.0.0.1:8080/ok?x=1#f", true, "https", "127.0.0.1:8080", "/ok"},
      {"http://[::1]:99/p", true, "http", "[::1]:99", "/p"},
      {"http://host.example", false, "", "", ""},
      {"no scheme", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlParts parts;
    EXPECT_EQ(parts.Parse(c.url), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.path, c.path);
  }
  EXPECT_FALSE(UrlParts().Parse(nullptr));
}

TEST(TimeStamp, StampFromTheResponderVerifiesAndReplacesAnEarlierOne) {
  TimeStampResponder responder;
  ASSERT_GT(responder.port(), 0);
  PlainHttpClient http;
  const std::vector<uint8_t> signature = Signature();
  std::vector<uint8_t> stamped;
  // The report starts non-empty, so finding it empty afterwards shows that a successful stamping
  // clears it.
  std::string report = "old";
  ASSERT_GT(TimeStampSignature(signature.data(), static_cast<int32_t>(signature.size()), stamped,
                               responder.Url("ok"), &http, &report),
            0);
  EXPECT_EQ(report, "");
  P7 p7 = Parse(stamped);
  ASSERT_TRUE(p7);
  std::string problem;
  CounterSignatureCheck(p7.get(), &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 2) << "our certificate and the TSA's";

  // A second stamp replaces the first: one counter-signature, the TSA's
  // certificate still once.
  std::vector<uint8_t> again;
  ASSERT_GT(TimeStampSignature(stamped.data(), static_cast<int32_t>(stamped.size()), again, responder.Url("ok"),
                               &http, &report),
            0);
  P7 twice = Parse(again);
  ASSERT_TRUE(twice);
  EXPECT_EQ(sk_X509_num(twice->d.sign->cert), 2);
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(Signer(twice.get())->unauth_attr), 1);
  problem.clear();
  CounterSignatureCheck(twice.get(), &problem);
  EXPECT_EQ(problem, "");
}

TEST(TimeStamp, BadRepliesLeaveTheSignatureUnstampedWithAReport) {
  TimeStampResponder responder;
  ASSERT_GT(responder.port(), 0);
  PlainHttpClient http;
  const std::vector<uint8_t> signature = Signature();
  const char* modes[] = {"500", "notype", "two", "badbase64", "other"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    std::vector<uint8_t> result;
    std::string report;
    ASSERT_GT(TimeStampSignature(signature.data(), static_cast<int32_t>(signature.size()), result,
                                 responder.Url(mode), &http, &report),
              0);
    // A failed stamping is no failure of the call: it returns a positive value and hands back the
    // signature as it was, with a report to tell the difference.
    EXPECT_EQ(result, signature) << "re-encoded unchanged";
    EXPECT_NE(report, "");
  }
  // A closed port.
  std::vector<uint8_t> result;
  std::string report;
  EXPECT_GT(TimeStampSignature(signature.data(), static_cast<int32_t>(signature.size()), result,
                               "http://127.0.0.1:1/ok", &http, &report),
            0);
  EXPECT_EQ(result, signature);
  EXPECT_NE(report, "");
  // No URL, or bytes that are no signature: nothing.
  EXPECT_EQ(TimeStampSignature(signature.data(), static_cast<int32_t>(signature.size()), result, "", &http, &report),
            -1);
  // This is well-formed DER, a SEQUENCE holding the INTEGER 1, so it is refused for not being a
  // signature rather than for broken encoding.
  const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(TimeStampSignature(junk, 5, result, responder.Url("ok"), &http, &report), -1);
}

// osslsigncode's own time stamp from our responder; then its signature of
// a CAB, stamped by us and attached again, passes its verification.
TEST(TimeStamp, OsslsigncodeAgreesWithResponderAndStamp) {
  TimeStampResponder responder;
  ASSERT_GT(responder.port(), 0);
  // The folder has a fixed name, so it is removed and made anew below; leftovers of an earlier run
  // would mix with new files.
  const std::string dir = ::testing::TempDir() + "kip_tsa_peer";
  const std::string certs = "-certs '" + Fixture("p1.pem") + "' -key '" + Fixture("p1.key") + "' -h sha1";
  const std::string verify = "-CAfile '" + Fixture("root.pem") + "' -TSA-CAfile '" + Fixture("root.pem") + "'";
  ASSERT_EQ(Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cd '" + dir +
                  "' && printf 'payload' > a.txt && gcab -c x.cab a.txt"),
            0)
      << "gcab (package gcab) is needed";
  // First direction: osslsigncode asks our responder for the stamp itself and then verifies it, so
  // the responder is proved before our own stamping is tried.
  ASSERT_EQ(Shell("cd '" + dir + "' && osslsigncode sign " + certs + " -t " + responder.Url("ok") +
                  " -in x.cab -out t.cab >log 2>&1 && osslsigncode verify " + verify + " -in t.cab >>log 2>&1"),
            0)
      << "osslsigncode with our responder";
  ASSERT_EQ(Shell("cd '" + dir + "' && osslsigncode sign " + certs + " -in x.cab -out s.cab >log 2>&1 && " +
                  "osslsigncode extract-signature -in s.cab -out s.der >>log 2>&1"),
            0);
  // Second direction: this signature was made without -t, so a time stamp found in the final
  // cabinet can only be ours.
  const std::vector<uint8_t> theirs = ReadFileBytes(dir + "/s.der");
  PlainHttpClient http;
  std::vector<uint8_t> stamped;
  std::string report;
  ASSERT_GT(TimeStampSignature(theirs.data(), static_cast<int32_t>(theirs.size()), stamped, responder.Url("ok"),
                               &http, &report),
            0);
  EXPECT_EQ(report, "");
  {
    // fclose flushes the buffered bytes, so the file is complete before the shell command reads
    // it.
    FILE* f = std::fopen((dir + "/stamped.der").c_str(), "wb");
    std::fwrite(stamped.data(), 1, stamped.size(), f);
    std::fclose(f);
  }
  // The first command starts the log anew and the second appends to it. A signature could verify
  // without any stamp, so grep makes the chain succeed only when the log also speaks of a
  // timestamp.
  EXPECT_EQ(Shell("cd '" + dir + "' && osslsigncode attach-signature " + verify + " -sigin stamped.der -in x.cab -out a.cab " +
                  ">log 2>&1 && osslsigncode verify " + verify + " -in a.cab >>log 2>&1 && grep -q 'Timestamp' log"),
            0)
      << "osslsigncode verifies our stamp; see " << dir;
  // After a failure the folder stays, with its log and cabinets, for a look at what went wrong.
  if (!HasFailure()) Shell("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace sign
