// Font signatures checked with libcrypto: the eight readings of a
// certificate file, the structure of the signed data, its attributes
// against osslsigncode's, and the failure codes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "kip/sign/authenticode.h"
#include "kip/sign/font_signature.h"
#include "kip/sign/pvk.h"
#include "support/sign_test_support.h"
#include "support/signing_fixtures.h"

namespace sign {
namespace {

using testing::Fixture;
using testing::ReadFileBytes;
// Signs a small fixed byte block through the library and then takes the result apart with
// libcrypto, so the encoder is not judged by its own reader. Sign produces the DER, Parse turns it
// into a PKCS7 object, and CheckSignature recomputes the digests and verifies the signature with
// the embedded certificate. AttributeDer extracts single signed attributes for comparison with
// fixed bytes or with osslsigncode's output. Pointers taken from a parsed object belong to it and
// last only as long as it does. Certificates and keys come from fixture files, most of which stand
// for one key pair in different encodings.
int Shell(const std::string& c) { return testing::Run(c); }
using testing::TempFile;

// The zero and 0xFF bytes matter: code that treated the data as text and stopped at the first zero
// would hash three bytes and give another digest.
const std::vector<uint8_t> kData = {'K', 'i', 'p', 0, 1, 2, 3, 0xFF, 0x00, 0x01};

using P7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;
P7 Parse(const std::vector<uint8_t>& der) {
  // d2i_PKCS7 advances the pointer it is given, so it gets a copy. On bytes it cannot parse it
  // returns null, which callers catch by testing the result.
  const unsigned char* p = der.data();
  return P7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), &PKCS7_free);
}

std::vector<uint8_t> Der(const X509* cert) {
  unsigned char* out = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself, and it has to be released
  // with OPENSSL_free once copied.
  const int n = i2d_X509(cert, &out);
  std::vector<uint8_t> bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

// The certificates of a PEM file, as DER, in file order.
std::vector<std::vector<uint8_t>> PemCertificates(const std::string& path) {
  std::vector<std::vector<uint8_t>> list;
  FILE* f = std::fopen(path.c_str(), "r");
  // PEM_read_X509 takes the next certificate on each call and returns null when no more follow,
  // which ends the loop.
  while (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    list.push_back(Der(x));
    X509_free(x);
  }
  std::fclose(f);
  return list;
}

std::vector<uint8_t> AttributeDer(PKCS7_SIGNER_INFO* si, const char* oid) {
  // The 1 restricts the text to dotted numbers, so no name lookup takes place. The object is newly
  // allocated, hence the owning pointer.
  std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> want(OBJ_txt2obj(oid, 1), &ASN1_OBJECT_free);
  STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(si);
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OBJ_cmp(X509_ATTRIBUTE_get0_object(a), want.get()) != 0) continue;
    unsigned char* out = nullptr;
    // The whole attribute is encoded, identifier and value set together, so a comparison covers
    // both. If no attribute matches, the result is empty.
    const int n = i2d_X509_ATTRIBUTE(a, &out);
    std::vector<uint8_t> bytes(out, out + n);
    OPENSSL_free(out);
    return bytes;
  }
  return {};
}

int32_t Sign(const std::string& cert, const std::string& key, const char* password, std::vector<uint8_t>& der,
             const FontSignatureOptions& options = {}) {
  // The result is 0 on success or one of the kSign codes. The password may be null for a key that
  // is not encrypted.
  return SignFontBytes(kData.data(), static_cast<int32_t>(kData.size()), cert, key, password, options, der);
}

// Everything a verifier checks of one of our signatures: the digest of the
// data, messageDigest, the signature over the attributes with the signer's
// key; returns the signer's certificate.
X509* CheckSignature(PKCS7* p7, const std::vector<uint8_t>& data, int digestKind) {
  // The checks here are EXPECT because the ASSERT macros return without a value, which a function
  // that returns a pointer cannot do.
  EXPECT_TRUE(PKCS7_type_is_signed(p7));
  // The content: SEQUENCE { obsolete-file attribute, DigestInfo }.
  PKCS7* content = p7->d.sign->contents;
  // With no buffer OBJ_obj2txt returns the length of the dotted text without its terminator, so
  // type[64] has ample room for these 21 characters.
  EXPECT_EQ(OBJ_obj2txt(nullptr, 0, content->type, 1), 21);
  char type[64];
  OBJ_obj2txt(type, sizeof type, content->type, 1);
  EXPECT_STREQ(type, kOidSpcIndirectData);
  // The content type is not one of PKCS #7's own, so libcrypto keeps the content as a generic
  // value whose bytes still include the SEQUENCE header.
  ASN1_TYPE* other = content->d.other;
  EXPECT_EQ(other->type, V_ASN1_SEQUENCE);
  const uint8_t* seq = other->value.sequence->data;
  const int seqLength = other->value.sequence->length;
  // Its content bytes follow the SEQUENCE header.
  long length = 0;
  int tag = 0, cls = 0;
  const unsigned char* body = seq;
  // This moves body past the header and sets length to the size of what follows. seq stays at the
  // header.
  ASN1_get_object(&body, &length, &tag, &cls, seqLength);
  const std::vector<uint8_t> digest = Digest(digestKind, data.data(), data.size());
  // The digest is the last field of the content, so it is compared with the final bytes: 20 for
  // SHA-1, 16 for MD5.
  const std::vector<uint8_t> tail(seq + seqLength - static_cast<long>(digest.size()), seq + seqLength);
  EXPECT_EQ(tail, digest) << "the indirect data's digest is that of the data";

  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  EXPECT_EQ(sk_PKCS7_SIGNER_INFO_num(signers), 1);
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  ASN1_OCTET_STRING* md = PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(si));
  EXPECT_NE(md, nullptr);
  // PKCS #7 hashes the content without its tag and length octets, hence body and length here and
  // not seq.
  const std::vector<uint8_t> contentDigest = Digest(digestKind, body, static_cast<size_t>(length));
  EXPECT_EQ(std::vector<uint8_t>(md->data, md->data + md->length), contentDigest);

  // The signer is found by issuer and serial number among the embedded certificates. The pointer
  // returned belongs to p7, so it must not be used after that object is freed or replaced.
  X509* signer = X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                               si->issuer_and_serial->serial);
  EXPECT_NE(signer, nullptr);
  unsigned char* set = nullptr;
  // In the message the attributes carry an implicit [0] tag, but the signature is made over them
  // encoded as a SET. PKCS7_ATTR_VERIFY writes that tag and keeps the received order, since
  // reordering would change the signed bytes.
  const int setLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &set,
                                      ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, digestKind == kDigestMd5 ? EVP_md5() : EVP_sha1(), nullptr,
                       X509_get0_pubkey(signer));
  // Only 1 means a valid signature; a mismatch gives 0 and other failures may give negative
  // values.
  EXPECT_EQ(EVP_DigestVerify(ctx, si->enc_digest->data, static_cast<size_t>(si->enc_digest->length), set,
                             static_cast<size_t>(setLength)),
            1)
      << "the attributes' SET verifies with the certificate's key";
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(set);
  return signer;
}

TEST(FontSignature, EveryReadingOfTheCertificateFileSigns) {
  const auto chain = PemCertificates(Fixture("chain.pem"));
  const auto single = PemCertificates(Fixture("p1.pem"));
  // The certificates pointer names the list that the signature must embed: one certificate for the
  // cert files, the full chain for the bundles.
  struct Case {
    const char* file;
    const std::vector<std::vector<uint8_t>>* certificates;
  };
  const Case cases[] = {{"cert.der", &single},   {"cert.pem", &single},   {"cert.b64", &single},
                        {"cert.u16", &single},   {"bundle.spc", &chain},  {"bundle.pem", &chain},
                        {"bundle.b64", &chain},  {"bundle.u16", &chain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> der;
    ASSERT_EQ(Sign(Fixture(c.file), Fixture("p1.pvk"), "secret", der), 0);
    P7 p7 = Parse(der);
    ASSERT_TRUE(p7);
    X509* signer = CheckSignature(p7.get(), kData, kDigestSha1);
    // Whatever the file's form, the signer has to be the certificate that belongs to the key in
    // p1.pvk.
    EXPECT_EQ(Der(signer), single[0]);
    STACK_OF(X509)* certs = p7->d.sign->cert;
    ASSERT_EQ(sk_X509_num(certs), static_cast<int>(c.certificates->size()));
    // Comparing by index checks the order as well: the certificates must stand in the signature as
    // they do in the PEM file.
    for (int i = 0; i < sk_X509_num(certs); ++i) EXPECT_EQ(Der(sk_X509_value(certs, i)), (*c.certificates)[i]);
  }
}

// The key in every form OpenSSL writes signs, and the signature verifies
// with the certificate's key; an encrypted key without its password, or
// with a wrong one, is a password failure; a file that is no private key
// is a key-file failure.
TEST(FontSignature, PemAndDerKeysOfEveryKindSign) {
  struct Case {
    const char* file;
    bool encrypted;
  };
  const Case cases[] = {{"p1_pkcs8.pem", false},    {"p1_pkcs8.der", false},   {"p1_pkcs8_aes.pem", true},
                        {"p1_pkcs8_enc.pem", true}, {"p1_pkcs8_aes.der", true}, {"p1_rsa.pem", false},
                        {"p1_rsa.der", false},      {"p1_rsa_aes.pem", true},  {"p1.key", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> der;
    // Unencrypted keys are given a null password, which shows that none is needed for them.
    ASSERT_EQ(Sign(Fixture("cert.der"), Fixture(c.file), c.encrypted ? "secret" : nullptr, der), 0);
    P7 p7 = Parse(der);
    ASSERT_TRUE(p7);
    CheckSignature(p7.get(), kData, kDigestSha1);
    // Only an encrypted key asks: LoadSigningKey with no password answers 0
    // for the others.
    EXPECT_EQ(LoadSigningKey(Fixture(c.file).c_str(), nullptr), c.encrypted ? 5002 : 0);
    if (c.encrypted) {
      EXPECT_EQ(Sign(Fixture("cert.der"), Fixture(c.file), "secreT", der), kSignBadPassword);
      EXPECT_EQ(Sign(Fixture("cert.der"), Fixture(c.file), "", der), kSignBadPassword);
      // der still held the good signature from above, so finding it empty shows that a failed call
      // clears the output.
      EXPECT_TRUE(der.empty());
    }
  }
  // Some of these are well-formed files of another kind, such as a certificate or a public key.
  // They must be reported as bad key files and not as a wrong password, even though a password is
  // supplied.
  for (const char* bad : {"p1_public.pem", "p1_damaged.pem", "cert.pem", "cert.der", "p1.modulus"}) {
    SCOPED_TRACE(bad);
    std::vector<uint8_t> der = {1};
    EXPECT_EQ(Sign(Fixture("cert.der"), Fixture(bad), "secret", der), kSignBadKeyFile);
    EXPECT_TRUE(der.empty());
    EXPECT_EQ(LoadSigningKey(Fixture(bad).c_str(), nullptr), 5001);
  }
}

TEST(FontSignature, FailuresHaveTheirCodes) {
  const TempFile empty(std::string{});
  // FF FE is the little-endian UTF-16 mark, here with no text after it.
  const TempFile bom(std::string("\xFF\xFE"));
  // A PEM opening line with neither content nor a closing line.
  const TempFile header(std::string("-----BEGIN CERTIFICATE-----"));
  struct Case {
    const char* what;
    std::string cert, key;
    const char* password;
    int32_t expected;
  };
  // Each row spoils one input and keeps the others good, so the code can be traced to that input.
  // In the last row both files are valid and the password fits; the key just does not belong to
  // the certificate.
  const Case cases[] = {
      {"no certificate file", Fixture("none.pem"), Fixture("p1.pvk"), "secret", kSignBadCertificate},
      {"empty certificate file", empty.path(), Fixture("p1.pvk"), "secret", kSignBadCertificate},
      {"byte-order mark only", bom.path(), Fixture("p1.pvk"), "secret", kSignBadCertificate},
      {"27-byte PEM header", header.path(), Fixture("p1.pvk"), "secret", kSignBadCertificate},
      {"BEGIN PKCS7 bundle", Fixture("bundle_pkcs7.pem"), Fixture("p1.pvk"), "secret", kSignBadCertificate},
      {"no key file", Fixture("cert.der"), Fixture("none.pvk"), "secret", kSignBadKeyFile},
      {"key file that is a certificate", Fixture("cert.der"), Fixture("cert.der"), "secret", kSignBadKeyFile},
      {"wrong password", Fixture("cert.der"), Fixture("p1.pvk"), "secreT", kSignBadPassword},
      {"key of another certificate", Fixture("cert.der"), Fixture("other.pvk"), "secret", kSignNotMatching},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting with one byte makes the later check for an empty vector meaningful.
    std::vector<uint8_t> der = {1};
    EXPECT_EQ(Sign(c.cert, c.key, c.password, der), c.expected);
    EXPECT_TRUE(der.empty());
  }
}

TEST(FontSignature, SignerFoundWhereverItStandsAndStatementFollowsItsPurpose) {
  std::vector<uint8_t> der;
  ASSERT_EQ(Sign(Fixture("bundle_p2.spc"), Fixture("p2.pvk"), "secret", der), 0);
  P7 p7 = Parse(der);
  ASSERT_TRUE(p7);
  X509* signer = CheckSignature(p7.get(), kData, kDigestSha1);
  EXPECT_EQ(Der(signer), PemCertificates(Fixture("p2.pem"))[0]);
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  // The bytes nest as SEQUENCE 0x1c = 28: 12 for the attribute's identifier, then a SET of 14
  // holding a SEQUENCE of 12 + 2, whose content is a second identifier. Its last byte 0x16 marks
  // the commercial purpose.
  const std::vector<uint8_t> commercial = testing::Hex("30 1c 06 0a 2b 06 01 04 01 82 37 02 01 0b 31 0e"
                                                       "30 0c 06 0a 2b 06 01 04 01 82 37 02 01 16");
  EXPECT_EQ(AttributeDer(si, kOidSpcStatementType), commercial);
  // An empty SpcSpOpusInfo without name or URL.
  EXPECT_EQ(AttributeDer(si, kOidSpcSpOpusInfo), testing::Hex("30 10 06 0a 2b 06 01 04 01 82 37 02 01 0c 31 02 30 00"));

  ASSERT_EQ(Sign(Fixture("cert.der"), Fixture("p1.pvk"), "secret", der), 0);
  // Assigning frees the previous object and with it the old si and signer, so si has to be fetched
  // again on the next line.
  p7 = Parse(der);
  si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  // The two purposes differ in the last byte of the identifier, which is also the last byte of the
  // attribute: 0x15 here against 0x16 above.
  EXPECT_EQ(AttributeDer(si, kOidSpcStatementType).back(), 0x15) << "purpose 1: individual";
}

TEST(FontSignature, Md5SignaturesUseSixteenByteDigests) {
  ASN1_Array<PKCS7_certificate> certs;
  ASSERT_EQ(ReadCertificateFile(Fixture("cert.der").c_str(), certs), CertificateFileResult::kRead);
  FileStream file;
  file.Open(Fixture("p1.pvk").c_str());
  EVP_PKEY* key = nullptr;
  // The key is handed to the caller, who has to release it with EVP_PKEY_free after signing.
  ASSERT_EQ(ReadPvkKey(file, "secret", &key), 0);
  FontSignatureOptions options;
  options.digestKind = kDigestMd5;
  std::vector<uint8_t> der;
  // This enters below Sign, with certificates and key already loaded, so the file readers are not
  // part of the signing call.
  EXPECT_EQ(BuildDsigSignature(kData.data(), static_cast<int32_t>(kData.size()), certs, key, options, der), 0);
  P7 p7 = Parse(der);
  ASSERT_TRUE(p7);
  CheckSignature(p7.get(), kData, kDigestMd5);
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  EXPECT_EQ(OBJ_obj2nid(si->digest_alg->algorithm), NID_md5);
  // An MD5 digest has 16 bytes where SHA-1 has 20, so a signer that ignored the option would show
  // up here.
  EXPECT_EQ(PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(si))->length, 16);
  EVP_PKEY_free(key);
}

TEST(FontSignature, AKeyThatCannotSignIsAnEncodingFailure) {
  // The certificate's own public key matches it but cannot make a signature.
  FILE* f = std::fopen(Fixture("p1.pem").c_str(), "r");
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  ASN1_Array<PKCS7_certificate> certs;
  ASSERT_EQ(ReadCertificateFile(Fixture("cert.der").c_str(), certs), CertificateFileResult::kRead);
  // An empty SEQUENCE is enough as content, because the failure has to come from the signing step.
  const uint8_t content[] = {0x30, 0x00};
  std::vector<uint8_t> der = {1};
  // The public key is borrowed from cert, so cert must stay alive until this call returns. The
  // failure is reported as kErrSignedData and not as a key that does not match.
  EXPECT_EQ(BuildSignedData(certs, content, 2, {}, X509_get0_pubkey(cert), der), kErrSignedData);
  EXPECT_TRUE(der.empty());
  X509_free(cert);
}

// osslsigncode writes a program name as an ASCII SpcString; ours is the
// Unicode choice (any name can be written), so the name is compared by its
// text and the rest byte for byte.
TEST(FontSignature, OpusInfoAndStatementAreThoseOfOsslsigncode) {
  const std::string dir = ::testing::TempDir() + "kip_opus";
  // A directory left by an earlier run is removed first, so its files cannot be mistaken for fresh
  // output.
  ASSERT_EQ(Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && printf 'hello' > '" + dir + "/x.ps1'"), 0);
  // The commands are joined with &&, so extraction runs only after a successful signing and a
  // failure of either gives a nonzero result. The -comm flag asks for the commercial statement,
  // which our side derives from the certificate's purpose.
  const std::string sign = "osslsigncode sign -certs '" + Fixture("p2.pem") + "' -key '" + Fixture("p2.key") +
                           "' -i 'http://kip.example/info' -comm -in '" + dir + "/x.ps1' -out '" +
                           dir + "/s.ps1' >/dev/null 2>&1 && osslsigncode extract-signature -in '" + dir +
                           "/s.ps1' -out '" + dir + "/s.der' >/dev/null 2>&1";
  ASSERT_EQ(Shell(sign), 0) << "osslsigncode (package osslsigncode) is needed";
  P7 theirs = Parse(ReadFileBytes(dir + "/s.der"));
  ASSERT_TRUE(theirs);

  FontSignatureOptions options;
  options.url = "http://kip.example/info";
  std::vector<uint8_t> der;
  ASSERT_EQ(Sign(Fixture("p2.pem"), Fixture("p2.pvk"), "secret", der, options), 0);
  P7 ours = Parse(der);
  ASSERT_TRUE(ours);
  PKCS7_SIGNER_INFO* a = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(theirs.get()), 0);
  PKCS7_SIGNER_INFO* b = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(ours.get()), 0);
  for (const char* oid : {kOidSpcSpOpusInfo, kOidSpcStatementType}) {
    SCOPED_TRACE(oid);
    // AttributeDer returns an empty vector for a missing attribute, so without this check two
    // absent attributes would count as equal.
    EXPECT_FALSE(AttributeDer(a, oid).empty());
    EXPECT_EQ(AttributeDer(b, oid), AttributeDer(a, oid));
  }
  Shell("rm -rf '" + dir + "'");

  // A three-character name: a BMP string of 6 bytes inside [0] [0].
  options.url.clear();
  options.programName = u"Kip";
  ASSERT_EQ(Sign(Fixture("p2.pem"), Fixture("p2.pvk"), "secret", der, options), 0);
  ours = Parse(der);
  // The signer info must be taken again, since replacing ours freed the one b pointed to.
  b = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(ours.get()), 0);
  // The lengths build up from the inside: 6 bytes of text, 8 with their header, 10 with the [0]
  // around them, 12 with the SEQUENCE. The attribute is then 12 for the identifier, 2 for the SET
  // header and 12 of content, 26 = 0x1a.
  EXPECT_EQ(AttributeDer(b, kOidSpcSpOpusInfo),
            testing::Hex("30 1a 06 0a 2b 06 01 04 01 82 37 02 01 0c 31 0c 30 0a a0 08 80 06 00 4b 00 69 00 70"));
}

}  // namespace
}  // namespace sign
