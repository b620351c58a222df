/*
 * Builds an Authenticode signature: the indirect data that carries a digest, and the PKCS #7
 * signed data that wraps content with its signer and certificates. BuildSignedData picks the
 * certificate whose RSA public numbers equal those of the key, fills a content info and a signer
 * info that share the same content, and has EncodeInto produce the bytes. Encoders run first
 * without a stream to measure and then with one to write, so nothing may change length between
 * passes; the signer info uses zeros of the right size while measuring and signs only when
 * writing. The helpers throw on failure, whereas BuildSignedData returns error codes for a missing
 * match and for any Error thrown while it builds.
 */
#include "kip/sign/authenticode.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "kip/sign/mime.h"

namespace sign {
namespace {

// Flags for context-tagged wrappers such as [0] and [1] that contain further elements. Those
// holding plain bytes use kFlagContext alone.
constexpr int32_t kContextConstructed = kFlagContext | kFlagConstructed;

// Bytes written under a header of their own (copied).
ObjectRef Primitive(int32_t tag, int32_t flags, const void* data, int32_t n) {
  auto* raw = new ASN1_RawObject(tag, flags);
  // The reference takes over the object before CopyData, which can throw when memory runs out, so
  // the object is released in that case too.
  ObjectRef ref(raw);
  raw->CopyData(data, n);
  return ref;
}

// A complete DER element kept as its bytes.
ObjectRef Element(const void* data, int32_t n) { return Primitive(-1, 0, data, n); }

// Every kind other than kDigestMd5 counts as SHA-1. Digest applies the same rule, and the two must
// agree or the named algorithm would not fit the digest.
const char* DigestOid(int32_t kind) { return kind == kDigestMd5 ? kOidMd5 : kOidSha1; }

// SEQUENCE { SEQUENCE { algorithm, NULL }, OCTET STRING { digest } }
class DigestInfo : public ASN1_Object {
 public:
  DigestInfo(int32_t kind, const std::vector<uint8_t>& digest)
      : algorithm_(DigestOid(kind)), digest_(digest.data(), static_cast<int32_t>(digest.size()), true) {}
  int32_t Encode(OutputStream* out) const override {
    ASN1_Sequence whole;
    // The parts are members of this object and the sequence is a local, so they are borrowed, not
    // handed over for deletion.
    whole.Add(Borrow(algorithm_));
    whole.Add(Borrow(digest_));
    return whole.Encode(out);
  }

 private:
  PKCS7_AlgorithmId algorithm_;
  ASN1_Octet digest_;
};

// "<<<Obsolete>>>" in UTF-16 big-endian.
constexpr uint8_t kObsolete[28] = {0, '<', 0, '<', 0, '<', 0, 'O', 0, 'b', 0, 's', 0, 'o',
                                   0, 'l', 0, 'e', 0, 't', 0, 'e', 0, '>', 0, '>', 0, '>'};
constexpr uint8_t kFixedAttributeValue[7] = {0x03, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t kStatementIndividual[14] = {0x30, 0x0C, 0x06, 0x0A, 0x2B, 0x06, 0x01,
                                              0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x15};
constexpr uint8_t kStatementCommercial[14] = {0x30, 0x0C, 0x06, 0x0A, 0x2B, 0x06, 0x01,
                                              0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x16};

// BN_clear_free wipes the number before freeing it and accepts null.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn KeyNumber(EVP_PKEY* key, const char* name) {
  // OpenSSL allocates the number when it is given a null pointer, and the caller then owns it. A
  // key without the named parameter, such as one that is not RSA, gives a null result.
  BIGNUM* b = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &b) != 1) return nullptr;
  return Bn(b);
}

// True when the certificate holds the key's public modulus and exponent.
bool Matches(const X509_certificate& cert, const BIGNUM* n, const BIGNUM* e) {
  // The certificate keeps its numbers little-endian. Comparing them as BIGNUMs goes by value, so
  // zero octets padding the high end make no difference.
  Bn certN(BigNumFromLittleEndian(cert.modulus.data(), static_cast<int32_t>(cert.modulus.size())));
  Bn certE(BigNumFromLittleEndian(cert.exponent.data(), static_cast<int32_t>(cert.exponent.size())));
  return certN && certE && BN_cmp(certE.get(), e) == 0 && BN_cmp(certN.get(), n) == 0;
}

}  // namespace

std::vector<uint8_t> Digest(int32_t kind, const void* data, size_t length) {
  // 16 octets for MD5 and 20 for SHA-1. The count reported by EVP_Digest is checked against this
  // size.
  std::vector<uint8_t> out(kind == kDigestMd5 ? 16 : 20);
  unsigned int n = 0;
  if (EVP_Digest(data, length, out.data(), &n, kind == kDigestMd5 ? EVP_md5() : EVP_sha1(), nullptr) != 1 ||
      n != out.size())
    Throw(kErrGeneric);
  return out;
}

// ---- ASN1_spcIndirectDataContext --------------------------------------------

void ASN1_spcIndirectDataContext::SetDigest(const void* data, int32_t n) {
  if (n < 0) Throw(kErrGeneric);
  const auto* p = static_cast<const uint8_t*>(data);
  digest.assign(p, p + n);
}

// Writes two SEQUENCEs: the PE image type with its file link, then the digest algorithm with the
// digest. The parts are locals borrowed by the sequences, so the encoding must finish before this
// method returns.
int32_t ASN1_spcIndirectDataContext::Encode(OutputStream* out) const {
  const ASN1_Oid peImage(kOidSpcPeImageData);
  const ObjectRef text = Primitive(0, kFlagContext, kObsolete, sizeof kObsolete);
  // The file link is [2] around [0] around the fixed text. The 28 text bytes give 80 1C plus the
  // text, and A2 1E in front of that.
  ASN1_Sequence file(2, kContextConstructed);
  file.Add(text);
  ASN1_Sequence attribute;
  attribute.Add(Borrow(peImage));
  attribute.Add(Borrow(file));

  ASN1_Sequence algorithm;
  ASN1_Null null;
  algorithm.Add(Borrow(digestAlgorithm));
  algorithm.Add(Borrow(null));
  const ASN1_Octet value(digest.data(), static_cast<int32_t>(digest.size()), true);
  ASN1_Sequence digestInfo;
  digestInfo.Add(Borrow(algorithm));
  digestInfo.Add(Borrow(value));

  // Tag -1 leaves out the outer SEQUENCE header. BuildSignedData sets such a header on its content
  // separately, through SetContentHeader.
  ASN1_Sequence both(-1, 0);
  both.Add(Borrow(attribute));
  both.Add(Borrow(digestInfo));
  return both.Encode(out);
}

// Hashes the data and encodes the result. A null buffer returns the size needed, which depends on
// the digest kind but not on the data, so a caller can measure first and then pass a buffer.
// Errors are thrown.
int32_t BuildSpcIndirectData(const void* data, int32_t length, bool sha1, uint8_t* buffer, int32_t capacity) {
  if (length < 0 || (length > 0 && data == nullptr)) Throw(kErrGeneric);
  ASN1_spcIndirectDataContext context;
  const int32_t kind = sha1 ? kDigestSha1 : kDigestMd5;
  context.digestAlgorithm.SetFromText(DigestOid(kind));
  const std::vector<uint8_t> digest = Digest(kind, data, static_cast<size_t>(length));
  context.SetDigest(digest.data(), static_cast<int32_t>(digest.size()));
  if (buffer == nullptr) return context.Encode(nullptr);
  MemoryStream stream;
  stream.Attach(capacity, buffer, true);
  return context.Encode(&stream);
}

// ---- PKCS7_Attribute --------------------------------------------------------

int32_t PKCS7_Attribute::Encode(OutputStream* out) const {
  // The values sit in a SET even when there is just one, because an attribute is a SEQUENCE of a
  // type and a set of values.
  ASN1_Sequence set(kTagSet, kFlagConstructed);
  for (const ObjectRef& v : values) set.Add(v);
  ASN1_Sequence whole;
  whole.Add(Borrow(type));
  whole.Add(Borrow(set));
  return whole.Encode(out);
}

// ---- PKCS7_SignerInfo -------------------------------------------------------

std::vector<uint8_t> PKCS7_SignerInfo::SignDigest(const std::vector<uint8_t>& digest) const {
  // RSA signs the encoded DigestInfo, not the bare digest. No signature digest is set on the
  // context, so OpenSSL pads the bytes as given and the algorithm identifier has to be part of
  // them already.
  const DigestInfo info(digestKind, digest);
  MemoryStream encoded;
  EncodeExact([&](OutputStream* o) { return info.Encode(o); }, encoded);

  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  size_t n = 0;
  // The first EVP_PKEY_sign call, without a buffer, only asks for the largest signature size. The
  // second takes n as the room available and sets it to the real length, to which the vector is
  // then cut.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &n, encoded.Data(), static_cast<size_t>(encoded.Size())) != 1)
    Throw(kErrSignedData);
  std::vector<uint8_t> signature(n);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &n, encoded.Data(), static_cast<size_t>(encoded.Size())) != 1 ||
      n == 0)
    Throw(kErrSignedData);
  signature.resize(n);
  return signature;
}

// Needs key, content, issuer and serial. With a null stream it measures without hashing or using
// the private key, putting zeros where the digest and signature will go. With a stream it signs
// once, then measures and writes the same finished body.
int32_t PKCS7_SignerInfo::Encode(OutputStream* out) const {
  if (key == nullptr || !content || !issuer || !serial) Throw(kErrSignedData);
  // For an RSA key this is the modulus length in octets, which is also the length of a signature:
  // 256 for 2048 bits.
  const int keyBytes = EVP_PKEY_get_size(key);
  if (keyBytes <= 0) Throw(kErrSignedData);
  const bool writing = out != nullptr;

  struct Version : ASN1_Object {
    int32_t Encode(OutputStream* o) const override { return DerWriteInt(o, 1); }
  } version;
  ASN1_Sequence issuerAndSerial;
  issuerAndSerial.Add(issuer);
  issuerAndSerial.Add(serial);
  const PKCS7_AlgorithmId digestAlgorithm(DigestOid(digestKind));
  const PKCS7_AlgorithmId rsa(kOidRsaEncryption);

  std::vector<uint8_t> digest;
  if (writing)
    digest = Digest(digestKind, content->Content(), static_cast<size_t>(content->ContentLength()));
  else
    digest.assign(digestKind == kDigestMd5 ? 16 : 20, 0);

  // contentType and messageDigest follow the given attributes.
  PKCS7_Attribute contentType(kOidContentType), messageDigest(kOidMessageDigest);
  contentType.values.Append()->Reset(new ASN1_Oid(content->contentType));
  messageDigest.values.Append()->Reset(new ASN1_Octet(digest.data(), static_cast<int32_t>(digest.size()), true));
  // Without given attributes, contentType and messageDigest are left out too, and the signature
  // covers the content digest directly.
  const bool attributes = !authenticatedAttributes.Empty();
  // The same attributes go into two wrappers. PKCS #7 stores them under [0] but has the signature
  // cover them encoded as a SET, so attributeSet is only hashed and never added to the body. Both
  // must receive the same parts in the same order, or the signature would not verify.
  ASN1_Sequence signedAttributes(0, kContextConstructed), attributeSet(kTagSet, kFlagConstructed);
  if (attributes) {
    for (const ObjectRef& a : authenticatedAttributes) {
      signedAttributes.Add(a);
      attributeSet.Add(a);
    }
    signedAttributes.Add(Borrow(contentType));
    signedAttributes.Add(Borrow(messageDigest));
    attributeSet.Add(Borrow(contentType));
    attributeSet.Add(Borrow(messageDigest));
  }

  ObjectRef encryptedDigest;
  if (writing) {
    std::vector<uint8_t> signed_ = digest;
    // With attributes, the content digest is protected indirectly: it is the messageDigest value
    // inside the set whose digest is signed here.
    if (attributes) {
      MemoryStream set;
      EncodeExact([&](OutputStream* o) { return attributeSet.Encode(o); }, set);
      signed_ = Digest(digestKind, set.Data(), static_cast<size_t>(set.Size()));
    }
    const std::vector<uint8_t> signature = SignDigest(signed_);
    // A key of another size than it claims would change the length measured.
    if (signature.size() != static_cast<size_t>(keyBytes)) Throw(kErrSignedData);
    // The signature vector ends with this block, so the octet string has to hold bytes of its own
    // until the body is encoded.
    encryptedDigest.Reset(new ASN1_Octet(signature.data(), keyBytes, true));
  } else {
    const std::vector<uint8_t> zeros(static_cast<size_t>(keyBytes), 0);
    encryptedDigest.Reset(new ASN1_Octet(zeros.data(), keyBytes, true));
  }

  // These attributes are not part of what is signed, so they do not affect the signature, only the
  // length.
  ASN1_Sequence unsignedAttributes(1, kContextConstructed);
  for (const ObjectRef& a : unauthenticatedAttributes) unsignedAttributes.Add(a);

  ASN1_Sequence body;
  body.Add(Borrow(version));
  body.Add(Borrow(issuerAndSerial));
  body.Add(Borrow(digestAlgorithm));
  if (attributes) body.Add(Borrow(signedAttributes));
  body.Add(Borrow(rsa));
  body.Add(encryptedDigest);
  if (!unauthenticatedAttributes.Empty()) body.Add(Borrow(unsignedAttributes));
  if (!writing) return body.Encode(nullptr);
  // Measured again with the real digest and signature in place, so a difference from the written
  // length is reported and not left in the output.
  const int32_t measured = body.Encode(nullptr);
  const int32_t written = body.Encode(out);
  if (written != measured) Throw(kErrMeasure);
  return written;
}

// ---- BuildSignedData --------------------------------------------------------

int32_t BuildSignedData(const ASN1_Array<PKCS7_certificate>& certificates, const uint8_t* content,
                        int32_t contentLength, const SignedDataOptions& options, EVP_PKEY* key,
                        std::vector<uint8_t>& result) {
  // Emptied first, so every early return leaves the caller without stale bytes.
  result.clear();
  if (key == nullptr) return kErrNoMatchingCert;
  const Bn n = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N);
  const Bn e = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) return kErrNoMatchingCert;
  const PKCS7_certificate* signer = nullptr;
  // The first matching certificate becomes the signer. Order matters only if several hold the same
  // public key.
  for (const PKCS7_certificate& c : certificates)
    if (c.certificate && Matches(*c.certificate, n.get(), e.get())) {
      signer = &c;
      break;
    }
  if (signer == nullptr) return kErrNoMatchingCert;

  try {
    // One content info is shared: the signer info hashes it and the signed data writes it, so both
    // refer to the same bytes.
    ASN1_Ref<PKCS7_ContentInfo> info(new PKCS7_ContentInfo());
    info->contentType.SetFromText(kOidSpcIndirectData);
    info->SetContent(const_cast<uint8_t*>(content), contentLength, true);
    info->SetContentHeader(kTagSequence, kFlagConstructed);

    auto* opus = new ASN1_Sequence();
    // The sequence becomes an attribute value even if it has no name or link, and is then written
    // as an empty SEQUENCE, 30 00.
    ObjectRef opusRef(opus);
    if (!options.programName.empty()) {
      std::vector<uint8_t> big;
      // Each UTF-16 unit is written high octet first, so 'A' becomes 00 41. A character outside
      // the basic plane goes out as its two surrogates.
      for (char16_t c : options.programName) {
        big.push_back(static_cast<uint8_t>(c >> 8));
        big.push_back(static_cast<uint8_t>(c & 0xFF));
      }
      auto* name = new ASN1_Sequence(0, kContextConstructed);
      name->Add(Primitive(0, kFlagContext, big.data(), static_cast<int32_t>(big.size())));
      opus->Add(ObjectRef(name));
    }
    if (!options.url.empty()) {
      auto* link = new ASN1_Sequence(1, kContextConstructed);
      link->Add(Primitive(0, kFlagContext, options.url.data(), static_cast<int32_t>(options.url.size())));
      opus->Add(ObjectRef(link));
    }

    int32_t statement = options.statementType;
    // Zero means the type follows the certificate's purpose, and 2 is used when the certificate
    // states none of 1 or above.
    if (statement == 0) statement = signer->certificate->purpose >= 1 ? signer->certificate->purpose : 2;
    // Both tables are 14 bytes long, and the length passed with statementValue below relies on
    // that.
    const uint8_t* statementValue = statement == 2 ? kStatementCommercial : kStatementIndividual;

    auto* signerInfo = new PKCS7_SignerInfo();
    ObjectRef signerRef(signerInfo);
    auto* opusAttribute = new PKCS7_Attribute(kOidSpcSpOpusInfo);
    *opusAttribute->values.Append() = opusRef;
    auto* fixed = new PKCS7_Attribute(kOidSpcFixedAttribute);
    *fixed->values.Append() = Element(kFixedAttributeValue, sizeof kFixedAttributeValue);
    auto* statementAttribute = new PKCS7_Attribute(kOidSpcStatementType);
    *statementAttribute->values.Append() = Element(statementValue, 14);
    // The order of these calls is the order in the output and in the set that is hashed.
    // PKCS7_SignerInfo::Encode puts contentType and messageDigest after them.
    signerInfo->authenticatedAttributes.Append()->Reset(opusAttribute);
    signerInfo->authenticatedAttributes.Append()->Reset(fixed);
    signerInfo->authenticatedAttributes.Append()->Reset(statementAttribute);
    signerInfo->content = info;
    signerInfo->key = key;
    signerInfo->digestKind = options.digestKind == kDigestMd5 ? kDigestMd5 : kDigestSha1;
    const X509_certificate& cert = *signer->certificate;
    // Issuer and serial are stored as complete elements and copied byte for byte, so they stay
    // identical to those in the certificate.
    signerInfo->issuer = Element(cert.issuer.data(), static_cast<int32_t>(cert.issuer.size()));
    signerInfo->serial = Element(cert.serial.data(), static_cast<int32_t>(cert.serial.size()));

    PKCS7_SignedData signedData;
    signedData.contentInfo = info;
    *signedData.signerInfos.Append() = signerRef;
    // All given certificates are included, not just the signer's, each in its raw form.
    for (const PKCS7_certificate& c : certificates) *signedData.certificates.Append() = c.raw;

    // Returns the encoded length. Only Error is turned into kErrSignedData; std::bad_alloc passes
    // through to the caller.
    return EncodeInto(signedData, result);
  } catch (const Error&) {
    result.clear();
    return kErrSignedData;
  }
}

}  // namespace sign
