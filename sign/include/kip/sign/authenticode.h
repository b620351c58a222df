// Authenticode-style signed data: the SpcIndirectDataContent that holds a
// digest of the signed bytes, the signer info the program creates (its
// attributes and the PKCS #1 v1.5 RSA signature of a DigestInfo) and the
// whole signed-data object.
//
// Keys are OpenSSL EVP_PKEY objects holding RSA keys; they stay the
// caller's.  Digests and the RSA operation are done only when writing (a
// measuring pass counts the signature as the key's size in bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "kip/sign/asn1.h"
#include "kip/sign/pkcs7.h"

namespace sign {

inline constexpr const char* kOidSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
inline constexpr const char* kOidSpcPeImageData = "1.3.6.1.4.1.311.2.1.28";
inline constexpr const char* kOidSpcSpOpusInfo = "1.3.6.1.4.1.311.2.1.12";
inline constexpr const char* kOidSpcFixedAttribute = "1.3.6.1.4.1.311.40.1";
inline constexpr const char* kOidSpcStatementType = "1.3.6.1.4.1.311.2.1.11";
inline constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
inline constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char* kOidCounterSignature = "1.2.840.113549.1.9.6";

// The digest of `data` by kind (20 bytes SHA-1, 16 bytes MD5); throws -1
// when libcrypto fails.
std::vector<uint8_t> Digest(int32_t kind, const void* data, size_t length);

// The content of an SpcIndirectDataContent (no header of its own): the
// obsolete-file attribute and the DigestInfo of the signed bytes.
class ASN1_spcIndirectDataContext : public ASN1_Object {
 public:
  uint32_t TypeCode() const override { return TypeCodeOf("SIDC"); }
  int32_t Encode(OutputStream* out) const override;
  void SetDigest(const void* data, int32_t n);

  ASN1_Oid digestAlgorithm;
  std::vector<uint8_t> digest;
};

// SEQUENCE { type, SET { values in order } }.
class PKCS7_Attribute : public ASN1_Object {
 public:
  PKCS7_Attribute() = default;
  explicit PKCS7_Attribute(const char* oid) : type(oid) {}
  uint32_t TypeCode() const override { return TypeCodeOf("P7AT"); }
  int32_t Encode(OutputStream* out) const override;

  ASN1_Oid type;
  ObjectList values;
};

// The signer info the program creates.  With authenticated attributes the
// contentType and messageDigest attributes are added after the given ones
// and the DER SET of all of them is what the key signs; without, the
// content digest is signed directly.
class PKCS7_SignerInfo : public PKCS7_SignerInfoBase {
 public:
  uint32_t TypeCode() const override { return TypeCodeOf("P7SI"); }
  int32_t Encode(OutputStream* out) const override;
  int32_t DigestKind() const override { return digestKind; }

  ASN1_Ref<PKCS7_ContentInfo> content;
  EVP_PKEY* key = nullptr;  // not owned
  ObjectRef issuer;         // raw DER of the issuer Name
  ObjectRef serial;         // raw DER of the serialNumber INTEGER
  ObjectList authenticatedAttributes;
  ObjectList unauthenticatedAttributes;
  int32_t digestKind = kDigestSha1;

 private:
  // The signature of `digest` (a DigestInfo signed with PKCS #1 v1.5
  // padding); throws -5802 when the key cannot make it.
  std::vector<uint8_t> SignDigest(const std::vector<uint8_t>& digest) const;
};

// Encodes the SpcIndirectDataContent content for `length` bytes at `data`
// (SHA-1 when `sha1`, else MD5): with a null buffer the length it needs,
// else the bytes written into `buffer` (capacity bytes; too small throws).
int32_t BuildSpcIndirectData(const void* data, int32_t length, bool sha1, uint8_t* buffer, int32_t capacity);

// Statement types: 0 from the signer's certificate, 1 individual, 2 commercial.
struct SignedDataOptions {
  int32_t digestKind = kDigestSha1;
  int32_t statementType = 0;
  std::u16string programName;  // empty: none
  std::string url;             // empty: none
};

// Builds the whole signed data (DER into `result`): the signer is the first
// certificate of `certificates` whose modulus and exponent are the key's;
// every certificate goes into the certificate set in list order.  Returns
// the DER length, -5801 when no certificate matches the key, -5802 when
// encoding or the RSA step fails.
int32_t BuildSignedData(const ASN1_Array<PKCS7_certificate>& certificates, const uint8_t* content,
                        int32_t contentLength, const SignedDataOptions& options, EVP_PKEY* key,
                        std::vector<uint8_t>& result);

}  // namespace sign
