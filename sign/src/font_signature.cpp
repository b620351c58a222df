/*
 * Builds the signed data for a font, either from certificate and key files or from objects already
 * loaded. The file version loads the certificates, then the key, and hands both to the builder.
 * The builder makes the indirect data for the font bytes, signs it and, if a time-stamp address is
 * set, tries to have it stamped. The output is emptied first and filled only on success.
 */
#include "kip/sign/font_signature.h"

#include <memory>

#include "kip/sign/authenticode.h"
#include "kip/sign/private_key.h"

namespace sign {

int32_t BuildDsigSignature(const uint8_t* data, int32_t length, const ASN1_Array<PKCS7_certificate>& certificates,
                           EVP_PKEY* key, const FontSignatureOptions& options, std::vector<uint8_t>& der) {
  der.clear();
  // Any digest kind other than MD5 is taken as SHA-1.
  const bool sha1 = options.digestKind != kDigestMd5;
  std::vector<uint8_t> content;
  try {
    // The first call, with no buffer, only measures; the second must fill exactly that many bytes.
    const int32_t measured = BuildSpcIndirectData(data, length, sha1, nullptr, 0);
    if (measured <= 0) return kSignCannotSign;
    content.resize(static_cast<size_t>(measured));
    if (BuildSpcIndirectData(data, length, sha1, content.data(), measured) != measured) return kSignCannotSign;
  } catch (const Error&) {
    return kSignCannotSign;
  }
  SignedDataOptions signedOptions;
  signedOptions.digestKind = sha1 ? kDigestSha1 : kDigestMd5;
  signedOptions.statementType = options.statementType;
  signedOptions.programName = options.programName;
  signedOptions.url = options.url;
  std::vector<uint8_t> signedData;
  const int32_t built = BuildSignedData(certificates, content.data(), static_cast<int32_t>(content.size()),
                                        signedOptions, key, signedData);
  if (built == kErrNoMatchingCert) return kSignNotMatching;
  if (built <= 0) return kSignCannotSign;
  std::vector<uint8_t> stamped;
  // Stamping is optional: when it gives no positive length, the unstamped signature is returned
  // and the result is still kSignOk.
  if (!options.timeStampUrl.empty() &&
      TimeStampSignature(signedData.data(), built, stamped, options.timeStampUrl, options.http, options.report) > 0)
    der = std::move(stamped);
  else
    der = std::move(signedData);
  return kSignOk;
}

int32_t SignFontBytes(const uint8_t* data, int32_t length, const std::string& certificatePath,
                      const std::string& keyPath, const char* password, const FontSignatureOptions& options,
                      std::vector<uint8_t>& der) {
  der.clear();
  ASN1_Array<PKCS7_certificate> certificates;
  if (ReadCertificateFile(certificatePath.c_str(), certificates) != CertificateFileResult::kRead)
    return kSignBadCertificate;
  EVP_PKEY* raw = nullptr;
  const int read = ReadPrivateKeyFile(keyPath.c_str(), password, &raw);
  // Ownership is taken before the result is tested, so a key is released on every return below.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
  if (read == kErrPvkPassword) return kSignBadPassword;
  if (read < 0 || !key) return kSignBadKeyFile;
  return BuildDsigSignature(data, length, certificates, key.get(), options, der);
}

}  // namespace sign
