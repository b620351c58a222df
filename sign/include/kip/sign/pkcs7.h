// X.509 certificate facts and PKCS #7 signed data.
//
// Readers keep every element they do not interpret as raw DER
// (ASN1_RawObject), so that a structure read and written again is
// byte-identical apart from what the program changes; headers around the
// kept elements are written in DER form.  Decode operations catch every
// `Error` and answer false; Encode operations throw.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/sign/asn1.h"
#include "kip/sign/ber.h"

namespace sign {

inline constexpr const char* kOidRsaEncryption = "1.2.840.113549.1.1.1";
inline constexpr const char* kOidRsaX500 = "2.5.8.1.1";
inline constexpr const char* kOidExtKeyUsage = "2.5.29.37";
inline constexpr const char* kOidIndividualCodeSigning = "1.3.6.1.4.1.311.2.1.21";
inline constexpr const char* kOidCommercialCodeSigning = "1.3.6.1.4.1.311.2.1.22";
inline constexpr const char* kOidMd5 = "1.2.840.113549.2.5";
inline constexpr const char* kOidSha1 = "1.3.14.3.2.26";
inline constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";

enum DigestKind : int32_t { kDigestMd5 = 0, kDigestSha1 = 1 };

// Code-signing purpose found in a certificate's extended key usage.
enum Purpose : int32_t { kPurposeNone = 0, kPurposeIndividual = 1, kPurposeCommercial = 2 };

// The facts the library takes from a certificate.
class X509_certificate {
 public:
  virtual ~X509_certificate() = default;
  virtual uint32_t TypeCode() const { return TypeCodeOf("X509"); }

  // Reads one Certificate element at the decoder's position; false when it
  // is malformed or its key is not RSA.
  bool Parse(ASN1_decoder& decoder);

  ASN1_Oid keyAlgorithm;
  std::vector<uint8_t> modulus;   // little-endian, as long as the INTEGER content
  std::vector<uint8_t> exponent;  // likewise
  std::vector<uint8_t> issuer;    // the issuer Name element, header included
  std::vector<uint8_t> serial;    // the serialNumber INTEGER element, header included
  int32_t purpose = kPurposeNone;

 private:
  void ParseOrThrow(ASN1_decoder& decoder);
};

// The purposes listed by an extended-key-usage extension (only read).
class X509_ExtKeyUsage : public ASN1_Object {
 public:
  bool Decode(ASN1_decoder& decoder) override;
  ASN1_Array<ASN1_Oid> purposes;
};

// One certificate of a certificate set: the element as read and its facts.
class PKCS7_certificate : public ASN1_Object {
 public:
  uint32_t TypeCode() const override { return TypeCodeOf("P7EC"); }
  int32_t Encode(OutputStream* out) const override;
  bool Decode(ASN1_decoder& decoder) override;

  ObjectRef raw;                            // an ASN1_RawObject
  ASN1_Ref<X509_certificate> certificate;   // the parsed facts
};

// A ContentInfo: content type and content, the content written inside [0]
// with the content tag and flags (tag -1: the bytes carry their own header).
class PKCS7_ContentInfo : public ASN1_Object {
 public:
  PKCS7_ContentInfo() = default;
  uint32_t TypeCode() const override { return TypeCodeOf("P7CI"); }
  int32_t Encode(OutputStream* out) const override;
  bool Decode(ASN1_decoder& decoder) override;

  // Takes the content (malloc'd when not borrowed: the object frees it).
  void SetContent(void* data, int32_t length, bool borrowed);
  void ClearContent();
  const uint8_t* Content() const { return content_.Data(); }
  int32_t ContentLength() const { return content_.Length(); }
  int32_t ContentTag() const { return content_.Tag(); }
  void SetContentHeader(int32_t tag, int32_t flags) { content_.SetHeader(tag, flags); }
  // True when the object was read without a [0] content element; it is then
  // written without one too (a detached signature stays detached).  Setting
  // content clears it.
  bool ContentAbsent() const { return absent_; }

  ASN1_Oid contentType;

 private:
  ASN1_RawObject content_{kTagOctetString, 0};
  bool absent_ = false;
};

// SEQUENCE { algorithm, parameters }; the parameters are raw DER.
class PKCS7_AlgorithmId : public ASN1_Object {
 public:
  explicit PKCS7_AlgorithmId(const char* oid = nullptr);
  uint32_t TypeCode() const override { return TypeCodeOf("P7AI"); }
  int32_t Encode(OutputStream* out) const override;

  ASN1_Oid algorithm;
  ASN1_RawObject parameters{-1, 0};
};

// What signed data asks of each signer info: its encoding and the digest it
// uses.  Signer infos read from existing data and those the program builds
// both derive from it.
class PKCS7_SignerInfoBase : public ASN1_Object {
 public:
  virtual int32_t DigestKind() const = 0;
};

// A SignerInfo as read from existing signed data: every part kept as read.
class PKCS7_EncodedSignerInfo : public PKCS7_SignerInfoBase {
 public:
  uint32_t TypeCode() const override { return TypeCodeOf("P7ES"); }
  int32_t Encode(OutputStream* out) const override;
  bool Decode(ASN1_decoder& decoder) override;
  int32_t DigestKind() const override { return digestKind; }

  ObjectRef version;
  ObjectRef issuerAndSerial;
  ObjectRef digestAlgorithm;
  ObjectRef authenticatedAttributes;     // may be null
  ObjectRef digestEncryptionAlgorithm;
  ObjectRef encryptedDigest;
  ObjectRef unauthenticatedAttributes;   // may be null; replaceable (a counter-signature)
  int32_t digestKind = kDigestSha1;

 private:
  void DecodeOrThrow(ASN1_decoder& decoder);
};

// A ContentInfo of type signedData with its SignedData.
class PKCS7_SignedData : public ASN1_Object {
 public:
  PKCS7_SignedData() : contentType(kOidSignedData) {}
  uint32_t TypeCode() const override { return TypeCodeOf("P7SD"); }
  // The digest-algorithm SET is rebuilt from the signers: MD5 first when a
  // signer uses it, then SHA-1.
  int32_t Encode(OutputStream* out) const override;
  bool Decode(ASN1_decoder& decoder) override;

  ASN1_Oid contentType;
  ObjectRef contentInfo;     // a PKCS7_ContentInfo
  ObjectList certificates;   // PKCS7_certificate (or raw objects)
  ObjectList crls;           // raw objects
  ObjectList signerInfos;    // PKCS7_SignerInfoBase objects

 private:
  void DecodeOrThrow(ASN1_decoder& decoder);
};

// Reads a certificate file: one X.509 certificate or a PKCS #7 bundle, as
// DER, PEM, bare base64 text or UTF-16LE base64 text.  The readings are
// tried in this order, each on the file opened afresh: certificate as DER,
// PEM, base64, UTF-16 base64; bundle as DER, PEM, base64, UTF-16 base64.
enum class CertificateFileResult { kRead, kCannotOpen, kNoCertificate };
CertificateFileResult ReadCertificateFile(const char* path, ASN1_Array<PKCS7_certificate>& list);

}  // namespace sign
