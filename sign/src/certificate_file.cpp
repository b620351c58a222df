/*
 * Reads certificates from a file whose form is not known beforehand, by trying one reading after
 * another until one succeeds. Each try opens the file again from the start, puts a text decoder
 * before it if the form needs one, and decodes a single certificate or a signed-data bundle into
 * the caller's list. A try fails by returning false or by throwing Error, and either way the next
 * one starts with an empty list.
 */
#include <cstring>

#include "kip/sign/pkcs7.h"

namespace sign {
namespace {

constexpr char kPemCertificate[] = "-----BEGIN CERTIFICATE-----";
constexpr int32_t kPemLength = sizeof kPemCertificate - 1;  // 27

enum class Form { kDer, kPem, kBase64, kUtf16Base64 };

// One reading of the file: its text form and whether it holds a bundle.
bool TryReading(const char* path, Form form, bool bundle, ASN1_Array<PKCS7_certificate>& list) {
  FileStream file;
  file.Open(path);  // 261 when it cannot be opened
  Base64InStream base64;
  UniBase64InStream utf16;
  InputStream* source = &file;
  switch (form) {
    case Form::kDer:
      break;
    case Form::kPem: {
      if (file.Remaining() < kPemLength + 1) return false;
      char start[kPemLength];
      file.Read(start, kPemLength);
      if (std::memcmp(start, kPemCertificate, kPemLength) != 0) return false;
      base64.SetSource(&file);  // decodes the body; ends at the closing line's '-'
      source = &base64;
      break;
    }
    case Form::kBase64:
      base64.SetSource(&file);
      source = &base64;
      break;
    case Form::kUtf16Base64:
      utf16.SetSource(&file);
      source = &utf16;
      break;
  }
  BER_decoder decoder(source);
  if (!bundle) {
    PKCS7_certificate* entry = list.Append();
    if (entry->Decode(decoder)) return true;
    // The entry was appended before decoding, so a failed one has to go, or the final Empty test
    // would count it as a certificate.
    list.Clear();
    return false;
  }
  PKCS7_SignedData signedData;
  if (!signedData.Decode(decoder)) return false;
  for (const ObjectRef& ref : signedData.certificates) {
    const auto* cert = dynamic_cast<const PKCS7_certificate*>(ref.Get());
    if (cert != nullptr) *list.Append() = *cert;  // shares the raw and parsed references
  }
  return true;
}

}  // namespace

CertificateFileResult ReadCertificateFile(const char* path, ASN1_Array<PKCS7_certificate>& list) {
  list.Clear();
  // Tries 0 to 3 read a single certificate and 4 to 7 a bundle: i = 6 gives form 2, kBase64, with
  // bundle true.
  for (int i = 0; i < 8; ++i) {
    try {
      if (TryReading(path, static_cast<Form>(i % 4), i / 4 == 1, list)) break;
    } catch (const Error& e) {
      list.Clear();
      if (e.code() == kErrStreamOpen) return CertificateFileResult::kCannotOpen;
    }
  }
  return list.Empty() ? CertificateFileResult::kNoCertificate : CertificateFileResult::kRead;
}

}  // namespace sign
