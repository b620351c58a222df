// The signature of a font: certificates and key read from the user's
// files, the Authenticode-style signed data over the digested bytes and an
// optional time stamp.  Which bytes of the font are digested is the
// caller's decision (the editor digests the range of the OpenType DSIG
// chapter).
//
// Result codes: 0, 5000 invalid certificate file, 5001 invalid private key
// file, 5002 invalid private key password, 5003 not matching certificate,
// 5004 can not sign the font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "kip/sign/pkcs7.h"
#include "kip/sign/timestamp.h"

namespace sign {

enum SigningCode : int32_t {
  kSignOk = 0,
  kSignBadCertificate = 5000,
  kSignBadKeyFile = 5001,
  kSignBadPassword = 5002,
  kSignNotMatching = 5003,
  kSignCannotSign = 5004,
};

struct FontSignatureOptions {
  int32_t digestKind = kDigestSha1;
  int32_t statementType = 0;     // 0 from the certificate, 1 individual, 2 commercial
  std::u16string programName;    // empty: none
  std::string url;               // more-information URL; empty: none
  std::string timeStampUrl;      // empty: no time stamp
  HttpClient* http = nullptr;    // the time stamp's transport
  std::string* report = nullptr; // receives why a time stamp was not added
};

// Certificates from the file (the eight readings), the key from the key
// file (PVK, PEM or DER) with `password`, then BuildDsigSignature.
int32_t SignFontBytes(const uint8_t* data, int32_t length, const std::string& certificatePath,
                      const std::string& keyPath, const char* password, const FontSignatureOptions& options,
                      std::vector<uint8_t>& der);

// Digest, signed data and time stamp: 0, 5003 or 5004.
int32_t BuildDsigSignature(const uint8_t* data, int32_t length, const ASN1_Array<PKCS7_certificate>& certificates,
                           EVP_PKEY* key, const FontSignatureOptions& options, std::vector<uint8_t>& der);

}  // namespace sign
