// PKCS #7 signed data made by openssl: read, re-encoded byte for byte, and
// (for indefinite lengths) verified again by openssl.
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <vector>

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

// The stream and the decoder end with this call, and callers go on using sd afterwards. The result
// is false when the bytes are refused; sd should then not be relied on.
bool DecodeSignedData(const std::vector<uint8_t>& bytes, PKCS7_SignedData& sd) {
  Bytes in(bytes);
  BER_decoder d(&in.stream());
  return sd.Decode(d);
}

std::vector<uint8_t> RawOf(const ObjectRef& ref) {
  // The set holds references to a general object type, so the class is checked at run time before
  // the certificate's raw bytes are read.
  const auto* cert = dynamic_cast<const PKCS7_certificate*>(ref.Get());
  EXPECT_NE(cert, nullptr);
  const auto* raw = static_cast<const ASN1_RawObject*>(cert->raw.Get());
  return std::vector<uint8_t>(raw->Data(), raw->Data() + raw->Length());
}

// The certificates of the file as libcrypto lists them, DER each.
std::vector<std::vector<uint8_t>> OracleCertificates(const std::vector<uint8_t>& bytes) {
  const unsigned char* p = bytes.data();
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())),
                                                   PKCS7_free);
  EXPECT_NE(p7, nullptr);
  std::vector<std::vector<uint8_t>> out;
  // The certificate stack is null, not empty, when the file has none. Reading d.sign is right only
  // for signed data, which is what the callers pass.
  if (p7 == nullptr || p7->d.sign->cert == nullptr) return out;
  for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(sk_X509_value(p7->d.sign->cert, i), &der);
    // The DER is copied before libcrypto's buffer is freed, and der is null again on the next
    // round so that i2d allocates anew.
    out.emplace_back(der, der + len);
    OPENSSL_free(der);
  }
  return out;
}

TEST(SignedData, BundlesGiveTheirCertificatesInFileOrder) {
  // The expected order is that of the bundle, not of the names: position 1 is cert_cs21, the one
  // whose purpose is checked below.
  const std::vector<std::vector<uint8_t>> order = {ReadFileBytes(DataPath("cert_cs2122.der")),
                                                   ReadFileBytes(DataPath("cert_cs21.der")),
                                                   ReadFileBytes(DataPath("cert_v1.der"))};
  for (const char* name : {"bundle.p7b", "bundle.b64", "bundle.u16"}) {
    ASN1_Array<PKCS7_certificate> list;
    ASSERT_EQ(ReadCertificateFile(DataPath(name).c_str(), list), CertificateFileResult::kRead) << name;
    ASSERT_EQ(list.Count(), 3) << name;
    for (int i = 0; i < 3; ++i) {
      const auto* raw = static_cast<const ASN1_RawObject*>(list[i].raw.Get());
      EXPECT_EQ(std::vector<uint8_t>(raw->Data(), raw->Data() + raw->Length()), order[static_cast<size_t>(i)])
          << name << " " << i;
    }
    EXPECT_EQ(list[1].certificate->purpose, kPurposeIndividual) << name;
  }
  PKCS7_SignedData sd;
  const std::vector<uint8_t> der = ReadFileBytes(DataPath("bundle.p7b"));
  // ReadCertificateFile takes the bundle in three forms, while the decoder is given the binary
  // form alone.
  ASSERT_TRUE(DecodeSignedData(der, sd));
  EXPECT_TRUE(sd.signerInfos.Empty());
  // The digest-algorithm SET of no signer is empty and a content that was
  // absent stays absent, as openssl writes them.
  EXPECT_EQ(Encoded(sd), der);
}

TEST(SignedData, SignaturesMadeByOpensslReadAndReEncodeByteForByte) {
  // Each row states what must be found: the signer's digest, whether authenticated attributes are
  // present, and the number of certificates. The last is checked against libcrypto's list too, so
  // a wrong row cannot agree with a wrong decoder.
  struct Case {
    const char* name;
    int32_t digest;
    bool attributes;
    int certificates;
  } cases[] = {
      {"signed_sha1.p7", kDigestSha1, true, 2},
      {"signed_sha1_noattr.p7", kDigestSha1, false, 2},
      {"signed_md5.p7", kDigestMd5, true, 2},
      {"signed_nocerts.p7", kDigestSha1, true, 0},  // signer infos read with no certificates before them
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = ReadFileBytes(DataPath(c.name));
    PKCS7_SignedData sd;
    ASSERT_TRUE(DecodeSignedData(bytes, sd)) << c.name;
    EXPECT_TRUE(sd.contentType.Is(kOidSignedData));
    ASSERT_EQ(sd.signerInfos.Count(), 1) << c.name;
    // Decoded signers must be of the class that keeps the encoded form; the cast gives null for
    // any other.
    const auto* signer = dynamic_cast<const PKCS7_EncodedSignerInfo*>(sd.signerInfos[0].Get());
    ASSERT_NE(signer, nullptr);
    EXPECT_EQ(signer->digestKind, c.digest) << c.name;
    EXPECT_EQ(static_cast<bool>(signer->authenticatedAttributes), c.attributes) << c.name;
    EXPECT_FALSE(signer->unauthenticatedAttributes);
    const auto oracle = OracleCertificates(bytes);
    ASSERT_EQ(sd.certificates.Count(), c.certificates) << c.name;
    // Checked with ASSERT because the loop below indexes the oracle's list up to this count.
    ASSERT_EQ(oracle.size(), static_cast<size_t>(c.certificates)) << c.name;
    for (int i = 0; i < c.certificates; ++i) EXPECT_EQ(RawOf(sd.certificates[i]), oracle[static_cast<size_t>(i)]);
    const auto* info = dynamic_cast<const PKCS7_ContentInfo*>(sd.contentInfo.Get());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->contentType.Is("1.2.840.113549.1.7.1"));
    // The whole structure is compared, so a changed header, order or optional field anywhere in it
    // fails, even where the checks above do not look.
    EXPECT_EQ(Encoded(sd), bytes) << c.name;
  }
}

TEST(SignedData, IndefiniteLengthsReEncodeToSignedDataOpensslVerifies) {
  std::string openssl;
  KIP_REQUIRE_TOOL(openssl, "openssl");
  const std::vector<uint8_t> bytes = ReadFileBytes(DataPath("signed_stream.p7"));
  PKCS7_SignedData sd;
  ASSERT_TRUE(DecodeSignedData(bytes, sd));
  EXPECT_EQ(sd.certificates.Count(), 2);
  ASSERT_EQ(sd.signerInfos.Count(), 1);
  // Indefinite lengths are written as 80 and closed by 00 00. Encoding replaces them with definite
  // lengths, so the bytes differ while the signed content and the signature must stay the same.
  const std::vector<uint8_t> der = Encoded(sd);
  EXPECT_NE(der, bytes);  // headers are now in DER form
  testing::TempFile file(der);
  // -noverify leaves out the check of the signer's certificate chain; the signature itself is
  // still checked. -binary keeps the content from being converted as text. An exit status of 0
  // means the signature held.
  EXPECT_EQ(testing::Run(openssl + " smime -verify -noverify -binary -inform DER -in " + file.path() +
                         " -out /dev/null 2>/dev/null"),
            0);
  // And the DER re-encoding reads back and writes itself unchanged.
  PKCS7_SignedData again;
  ASSERT_TRUE(DecodeSignedData(der, again));
  EXPECT_EQ(Encoded(again), der);
}

TEST(SignedData, SignerWithAnotherDigestIsSkipped) {
  PKCS7_SignedData sd;
  ASSERT_TRUE(DecodeSignedData(ReadFileBytes(DataPath("signed_sha256.p7")), sd));
  // A skipped signer does not fail the decoding: the certificates are still delivered and only the
  // signer list stays empty.
  EXPECT_EQ(sd.certificates.Count(), 2);
  EXPECT_TRUE(sd.signerInfos.Empty());
  // The digest algorithm is what refuses it: the same signer info with SHA-1
  // reads.
  const char* kSigner =
      "30 %s 02 01 01 30 03 02 01 07 30 %s 06 %s %s 05 00"
      " 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 04 00";
  // The lengths follow the identifier's size. For 9 octets the algorithm is 2 + 9 + 2 = 13, 0x0D,
  // and the signer 3 + 5 + 15 + 15 + 2 = 40, 0x28. For 5 octets they are 9 and 36 (0x24), for 8
  // they are 12 and 39 (0x27). A new row must keep this sum, or it is refused for its length and
  // not its digest.
  struct Case {
    const char *total, *seq, *oidLength, *oid;
    bool reads;
  } cases[] = {{"28", "0D", "09", "60 86 48 01 65 03 04 02 01", false},
               {"24", "09", "05", "2B 0E 03 02 1A", true},
               {"27", "0C", "08", "2A 86 48 86 F7 0D 02 05", true}};
  for (const Case& c : cases) {
    char hex[256];
    std::snprintf(hex, sizeof hex, kSigner, c.total, c.seq, c.oidLength, c.oid);
    Bytes in(Hex(hex));
    BER_decoder d(&in.stream());
    PKCS7_EncodedSignerInfo info;
    EXPECT_EQ(info.Decode(d), c.reads) << c.oid;
  }
}

TEST(SignedData, DigestAlgorithmsListMd5FirstAndSignersMayBeAnyClass) {
  PKCS7_SignedData sha1, md5;
  ASSERT_TRUE(DecodeSignedData(ReadFileBytes(DataPath("signed_sha1.p7")), sha1));
  ASSERT_TRUE(DecodeSignedData(ReadFileBytes(DataPath("signed_md5.p7")), md5));
  PKCS7_SignedData both;
  // An encoding needs a content, so one is taken from a decoded file; the signers are what this
  // test varies.
  both.contentInfo = sha1.contentInfo;
  *both.signerInfos.Append() = sha1.signerInfos[0];
  *both.signerInfos.Append() = md5.signerInfos[0];
  const std::vector<uint8_t> out = Encoded(both);
  // The SHA-1 signer was appended first, yet MD5 must come first, so the order does not follow the
  // signers. The length 0x19 is 25: 14 octets for the MD5 algorithm and 11 for SHA-1.
  const std::vector<uint8_t> set = Hex(
      "31 19 30 0C 06 08 2A 86 48 86 F7 0D 02 05 05 00 30 09 06 05 2B 0E 03 02 1A 05 00");
  EXPECT_NE(std::search(out.begin(), out.end(), set.begin(), set.end()), out.end());

  // A signer of another class that tells its digest and encodes itself.
  struct Built : PKCS7_SignerInfoBase {
    // The digest set is built from this answer, not from the signer's encoded bytes, which here
    // are a bare NULL.
    int32_t DigestKind() const override { return kDigestMd5; }
    int32_t Encode(OutputStream* o) const override { return DerWriteNull(o); }
  };
  PKCS7_SignedData built;
  built.contentInfo = sha1.contentInfo;
  // The array is empty at this point; At(0) makes the element. The reference then holds the new
  // object, and the test does not delete it.
  built.signerInfos.At(0).Reset(new Built);
  // One signer gives one algorithm: 0x0E is the 14 octets of the MD5 entry, with no SHA-1 entry
  // beside it.
  const std::vector<uint8_t> md5Only = Hex("31 0E 30 0C 06 08 2A 86 48 86 F7 0D 02 05 05 00");
  const std::vector<uint8_t> builtOut = Encoded(built);
  EXPECT_NE(std::search(builtOut.begin(), builtOut.end(), md5Only.begin(), md5Only.end()), builtOut.end());

  // One whose passes disagree makes the whole encoding fail with -5803.
  struct Liar : PKCS7_SignerInfoBase {
    int32_t DigestKind() const override { return kDigestSha1; }
    int32_t Encode(OutputStream* o) const override {
      // A null stream asks for the length only. This answers 2, the size of one NULL, and then
      // writes two NULLs, 4 octets, while returning the result of just one of them.
      if (o == nullptr) return 2;
      DerWriteNull(o);
      return DerWriteNull(o);
    }
  };
  // Replaces the signer of the former step, so the only signer left is the one that misreports its
  // length.
  built.signerInfos.At(0).Reset(new Liar);
  MemoryStream sink;
  EXPECT_EQ(testing::ThrowsCode([&] { built.Encode(&sink); }), kErrMeasure);
}

TEST(SignedData, UnauthenticatedAttributesCanBeReplaced) {
  PKCS7_SignedData sd;
  ASSERT_TRUE(DecodeSignedData(ReadFileBytes(DataPath("signed_sha1.p7")), sd));
  // The decoded signer is changed in place, so the reference is cast to a non-const pointer.
  auto* signer = dynamic_cast<PKCS7_EncodedSignerInfo*>(sd.signerInfos[0].Get());
  ASSERT_NE(signer, nullptr);
  // Context tag 1, constructed, gives the identifier octet A1, which marks the unauthenticated
  // attributes. The signature does not cover them, so they can be added to a finished signature.
  auto* attributes = new ASN1_Sequence(1, kFlagContext | kFlagConstructed);
  // An attribute is a SEQUENCE of its identifier and a SET of values. The single value here is a
  // NULL, enough to test that the structure is carried over.
  auto* attribute = new ASN1_Sequence;
  attribute->Add(ObjectRef(new ASN1_Oid("1.2.840.113549.1.9.6")));
  auto* values = new ASN1_Sequence(kTagSet, kFlagConstructed);
  values->Add(ObjectRef(new ASN1_Null));
  attribute->Add(ObjectRef(values));
  attributes->Add(ObjectRef(attribute));
  // The file has no such attributes of its own, so whatever is read back below comes from here.
  // The plain pointer stays usable for the later comparison because sd keeps the object alive.
  signer->unauthenticatedAttributes.Reset(attributes);
  const std::vector<uint8_t> out = Encoded(sd);
  PKCS7_SignedData back;
  ASSERT_TRUE(DecodeSignedData(out, back));
  const auto* read = dynamic_cast<const PKCS7_EncodedSignerInfo*>(back.signerInfos[0].Get());
  ASSERT_TRUE(read->unauthenticatedAttributes);
  EXPECT_EQ(Encoded(*read->unauthenticatedAttributes), Encoded(*attributes));
  // A second encoding must equal the first, so nothing is lost or moved by reading the added
  // attributes.
  EXPECT_EQ(Encoded(back), out);
}

TEST(SignedData, RevocationListsAreKeptAsRead) {
  PKCS7_SignedData sd;
  ASSERT_TRUE(DecodeSignedData(ReadFileBytes(DataPath("signed_sha1.p7")), sd));
  // Only the outer header has to be right: 08 covers the 8 octets that follow. The innermost
  // SEQUENCE holds a lone 00, which is no whole element, so a decoder that looked into the list
  // would fail.
  const std::vector<uint8_t> crl = Hex("30 08 30 06 02 01 01 30 01 00");
  sd.crls.At(0).Reset(new ASN1_RawObject(crl.data(), static_cast<int32_t>(crl.size()), true));
  const std::vector<uint8_t> out = Encoded(sd);
  PKCS7_SignedData back;
  ASSERT_TRUE(DecodeSignedData(out, back));
  ASSERT_EQ(back.crls.Count(), 1);
  EXPECT_EQ(Encoded(*back.crls[0]), crl);
  // The lists stand between the certificates and the signers, so both neighbours are counted to
  // show that reading the lists ends at the right octet.
  EXPECT_EQ(back.certificates.Count(), 2);
  EXPECT_EQ(back.signerInfos.Count(), 1);
  EXPECT_EQ(Encoded(back), out);
}

TEST(SignedData, ContentInfoWithAndWithoutContent) {
  PKCS7_ContentInfo info;
  info.contentType.SetFromText("1.2.840.113549.1.7.1");
  // A content info whose content was never set writes an empty OCTET STRING, 04 00, inside A0 02.
  // The total is 11 for the identifier and 4 for the content, 15 or 0x0F.
  EXPECT_EQ(Encoded(info), Hex("30 0F 06 09 2A 86 48 86 F7 0D 01 07 01 A0 02 04 00"));
  static const uint8_t kText[3] = {'a', 'b', 'c'};
  info.SetContent(const_cast<uint8_t*>(kText), 3, true);
  // Three octets of text make 04 03 and the text, 5 in all, so A0 05; the total is 11 + 2 + 5 =
  // 18, 0x12.
  EXPECT_EQ(Encoded(info), Hex("30 12 06 09 2A 86 48 86 F7 0D 01 07 01 A0 05 04 03 61 62 63"));
  info.ClearContent();
  EXPECT_EQ(info.ContentLength(), 0);
  // Read without content, it is written again without.
  Bytes absent(Hex("30 0B 06 09 2A 86 48 86 F7 0D 01 07 01"));
  BER_decoder a(&absent.stream());
  PKCS7_ContentInfo none;
  ASSERT_TRUE(none.Decode(a));
  // An absent content and an empty one are different encodings: this one ends after the
  // identifier, with no A0 element, and must not turn into the A0 02 04 00 of a new object.
  EXPECT_EQ(Encoded(none), Hex("30 0B 06 09 2A 86 48 86 F7 0D 01 07 01"));
  // Read back: the content keeps its own header.
  Bytes in(Hex("30 12 06 09 2A 86 48 86 F7 0D 01 07 01 A0 05 04 03 61 62 63"));
  BER_decoder d(&in.stream());
  PKCS7_ContentInfo back;
  ASSERT_TRUE(back.Decode(d));
  // Tag -1 marks a content that already carries its header. Its length is therefore 5, for 04 03
  // 61 62 63, and encoding puts no second OCTET STRING header round it.
  EXPECT_EQ(back.ContentTag(), -1);
  EXPECT_EQ(back.ContentLength(), 5);
  EXPECT_EQ(Encoded(back), Hex("30 12 06 09 2A 86 48 86 F7 0D 01 07 01 A0 05 04 03 61 62 63"));
  // Something after the content is refused.
  Bytes extra(Hex("30 16 06 09 2A 86 48 86 F7 0D 01 07 01 A0 07 04 03 61 62 63 05 00"));
  BER_decoder e(&extra.stream());
  EXPECT_FALSE(back.Decode(e));
}

TEST(SignedData, CutAtEveryOffsetNeverDecodes) {
  for (const char* name : {"signed_sha1.p7", "signed_stream.p7", "bundle.p7b"}) {
    const std::vector<uint8_t> bytes = ReadFileBytes(DataPath(name));
    // The whole length is left out because it decodes. In the stream file the last octets are end
    // markers, so a cut that loses only these must be refused as well.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      // A new object for every cut, so nothing read from a longer or shorter piece can carry over.
      PKCS7_SignedData sd;
      EXPECT_FALSE(DecodeSignedData(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), sd))
          << name << " " << cut;
    }
  }
}

TEST(SignedData, WrongTypeOrVersionIsRefused) {
  std::vector<uint8_t> bytes = ReadFileBytes(DataPath("signed_sha1.p7"));
  // The content type's last octet (signedData .2 -> .3), then the version (1 -> 2).
  const std::vector<uint8_t> oid = Hex("2A 86 48 86 F7 0D 01 07 02");
  auto at = std::search(bytes.begin(), bytes.end(), oid.begin(), oid.end());
  ASSERT_NE(at, bytes.end());
  std::vector<uint8_t> wrongType = bytes;
  wrongType[static_cast<size_t>(at - bytes.begin()) + 8] = 0x03;
  PKCS7_SignedData sd;
  EXPECT_FALSE(DecodeSignedData(wrongType, sd));
  std::vector<uint8_t> wrongVersion = bytes;
  // INTEGER 1 directly followed by a SET. The 31 matters: it ties the match to the version of the
  // signed data, which stands before the digest algorithms, and not to a signer's version, which
  // is followed by a SEQUENCE.
  const std::vector<uint8_t> version = Hex("02 01 01 31");
  auto v = std::search(wrongVersion.begin(), wrongVersion.end(), version.begin(), version.end());
  ASSERT_NE(v, wrongVersion.end());
  // Offset 2 is the value, after the tag and the length, so every length in the file stays right.
  v[2] = 0x02;
  EXPECT_FALSE(DecodeSignedData(wrongVersion, sd));
}

// A certificate whose copy fails part-way (nested deeper than the decoder
// allows) is refused and ends the decoding: the set's decoder is left
// mid-element, so going on from there would read the same header for ever.
// A watchdog ends the test program if the decoding does not return.
TEST(SignedData, CertificateNestedTooDeepEndsTheDecoding) {
  // Signed data with no digest algorithms and no content, broken off just inside the certificate
  // set. Every 80 opens an indefinite length that needs its own 00 00 later; four are open at the
  // end of this list.
  std::vector<uint8_t> bytes = {0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02,
                                0xA0, 0x80, 0x30, 0x80, 0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x0B, 0x06, 0x09,
                                0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01, 0xA0, 0x80};
  for (int i = 0; i < 70; ++i) bytes.insert(bytes.end(), {0x30, 0x80});
  // 4 + 70 = 74 open lengths need 74 end markers; 75 are given. The input is thus never too short,
  // and the refusal comes from the depth.
  for (int i = 0; i < 75; ++i) bytes.insert(bytes.end(), {0x00, 0x00});
  // Shared by two threads, hence atomic.
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    // 600 waits of 50 ms make 30 s. Polling lets the watchdog end within about 50 ms once the
    // decoding is done.
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) {
      std::fprintf(stderr, "decoding a certificate nested too deep did not return within 30 s\n");
      // The main thread would be stuck in the decoder and could not be stopped or joined, so the
      // process is ended at once, without running destructors.
      std::_Exit(1);
    }
  });
  PKCS7_SignedData sd;
  const bool decoded = DecodeSignedData(bytes, sd);
  // Must be set before the join; otherwise the join waits out the 30 s and the watchdog ends the
  // program although the decoding returned.
  done = true;
  watchdog.join();
  EXPECT_FALSE(decoded);
}

}  // namespace
}  // namespace sign
