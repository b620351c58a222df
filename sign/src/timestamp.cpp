/*
 * Adds a time stamp to an encoded PKCS #7 signature. The signer's encrypted digest is wrapped in a
 * small DER request, sent to the server as base64 text, and the signed reply is checked against
 * that same digest. The reply's signer info then becomes a counter-signature attribute of our
 * signer, and its certificates join ours. Stamping is optional to the result: when it fails, the
 * reason goes to the report and the signature is still encoded, without the new stamp.
 */
#include "kip/sign/timestamp.h"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "kip/sign/authenticode.h"
#include "kip/sign/ber.h"
#include "kip/sign/mime.h"
#include "kip/sign/pkcs7.h"

namespace sign {
namespace {

// With tag 0 this gives the identifier octet A0, with tag 1 it gives A1.
constexpr int32_t kContextConstructed = kFlagContext | kFlagConstructed;

// Returns void so that the stamping steps can leave with "return Note(...)". The line replaces the
// report's earlier text, and a null report is allowed.
void Note(std::string* report, const std::string& line) {
  if (report != nullptr) *report = line;
}

// Reads signed data from DER or BER bytes; false when they are not one.
bool ReadSignedData(const uint8_t* bytes, int32_t length, PKCS7_SignedData& into) {
  MemoryStream in;
  // Attached as borrowed, so the stream does not free the caller's bytes.
  in.Attach(length, const_cast<uint8_t*>(bytes), true);
  BER_decoder decoder(&in);
  return into.Decode(decoder);
}

// Issuer and serial number together identify a certificate. An entry without a decoded certificate
// matches nothing.
bool SameCertificate(const PKCS7_certificate& a, const PKCS7_certificate& b) {
  return a.certificate && b.certificate && a.certificate->serial == b.certificate->serial &&
         a.certificate->issuer == b.certificate->issuer;
}

}  // namespace

// ---- the request ------------------------------------------------------------

void TimeStampRequest::SetData(const void* bytes, int32_t length) {
  if (length < 0) Throw(kErrGeneric);
  const auto* p = static_cast<const uint8_t*>(bytes);
  data.assign(p, p + length);
}

// Writes SEQUENCE { request OID, SEQUENCE { data OID, [0] { OCTET STRING } } }. The sequences
// refer to locals through Borrow, so each part is declared before the sequence that holds it and
// outlives it.
int32_t TimeStampRequest::Encode(OutputStream* out) const {
  const ASN1_Oid request(kOidTimeStampRequest), dataType(kOidData);
  const ASN1_Octet value(data.data(), static_cast<int32_t>(data.size()), true);
  ASN1_Sequence wrapper(0, kContextConstructed);
  wrapper.Add(Borrow(value));
  ASN1_Sequence content;
  content.Add(Borrow(dataType));
  content.Add(Borrow(wrapper));
  ASN1_Sequence whole;
  whole.Add(Borrow(request));
  whole.Add(Borrow(content));
  return whole.Encode(out);
}

std::string TimeStampRequestText(const uint8_t* value, int32_t length) {
  TimeStampRequest request;
  request.SetData(value, length);
  MemoryStream der;
  // The DER is measured first and then written into a buffer of exactly that size, so der.Size()
  // is the true length to encode.
  EncodeExact([&](OutputStream* o) { return request.Encode(o); }, der);
  Base64MimeEncoder encoder(der.Data(), der.Size());
  std::string text;
  // CRLF goes between lines only; the text does not end with one.
  for (const char* line = encoder.NextLine(); line != nullptr; line = encoder.NextLine()) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

bool UrlParts::Parse(const char* url) {
  scheme.clear();
  host.clear();
  path.clear();
  if (url == nullptr) return false;
  const std::string text(url);
  size_t i = 0;
  bool bracket = false;
  // Colons inside square brackets belong to an IPv6 address and do not end the scheme.
  for (; i < text.size(); ++i) {
    if (text[i] == '[') bracket = true;
    if (text[i] == ']') bracket = false;
    if (text[i] == ':' && !bracket) break;
  }
  if (i >= text.size()) return false;
  scheme = text.substr(0, i);
  ++i;
  if (text.compare(i, 2, "//") == 0) i += 2;
  const size_t hostEnd = text.find_first_of("/?#", i);
  host = text.substr(i, hostEnd == std::string::npos ? std::string::npos : hostEnd - i);
  if (hostEnd == std::string::npos || text[hostEnd] != '/') return false;
  const size_t pathEnd = text.find_first_of("?#", hostEnd);
  path = text.substr(hostEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - hostEnd);
  return !path.empty() && !host.empty();
}

// ---- checking a reply -------------------------------------------------------

bool VerifyTimeStampReply(const uint8_t* reply, int32_t length, const uint8_t* value, int32_t valueLength,
                          std::string* why) {
  auto fail = [&](const char* text) {
    if (why != nullptr) *why = text;
    return false;
  };
  // d2i_PKCS7 advances the pointer it is given, so it gets a copy.
  const unsigned char* p = reply;
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(d2i_PKCS7(nullptr, &p, length), &PKCS7_free);
  // The type is tested before d.sign is used, because d is a union; the same holds for
  // inner->d.data below.
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return fail("the reply is not signed data");
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return fail("the reply has not one signer");
  PKCS7* inner = p7->d.sign->contents;
  if (inner == nullptr || !PKCS7_type_is_data(inner) || inner->d.data == nullptr)
    return fail("the reply holds no stamped data");
  const ASN1_OCTET_STRING* stamped = inner->d.data;
  // The lengths are compared first, so memcmp never runs past the shorter of the two.
  if (ASN1_STRING_length(stamped) != valueLength ||
      std::memcmp(ASN1_STRING_get0_data(stamped), value, static_cast<size_t>(valueLength)) != 0)
    return fail("the reply stamps other data");

  // The counter-signature's messageDigest must be the digest of our value.
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  // The signer's own digest algorithm is used, so the server may choose one that differs from
  // ours.
  const EVP_MD* md = EVP_get_digestbyobj(si->digest_alg->algorithm);
  ASN1_OCTET_STRING* attribute = PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(si));
  if (md == nullptr || attribute == nullptr) return fail("the reply's signer has no message digest");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(value, static_cast<size_t>(valueLength), digest, &n, md, nullptr) != 1 ||
      ASN1_STRING_length(attribute) != static_cast<int>(n) ||
      std::memcmp(ASN1_STRING_get0_data(attribute), digest, n) != 0)
    return fail("the reply's message digest is not that of the signature");

  // Its signature, with the server's certificate from the reply (the
  // certificate chain is the verifier's business, not the stamp's).
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  // PKCS7_NOVERIFY skips only the chain check, which is why an empty store is enough; the
  // signature itself is still verified.
  if (!store || PKCS7_verify(p7.get(), nullptr, store.get(), nullptr, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
    return fail("the reply's signature does not verify");
  return true;
}

// ---- stamping a signature ---------------------------------------------------

int32_t TimeStampSignature(const uint8_t* signature, int32_t length, std::vector<uint8_t>& result,
                           const std::string& url, HttpClient* http, std::string* report) {
  result.clear();
  if (url.empty() || signature == nullptr || length <= 0) return -1;
  PKCS7_SignedData signedData;
  if (!ReadSignedData(signature, length, signedData) || signedData.signerInfos.Count() != 1) return -1;
  // signer points into signedData, so the attribute set on it later is part of what gets encoded
  // at the end.
  auto* signer = dynamic_cast<PKCS7_EncodedSignerInfo*>(signedData.signerInfos[0].Get());
  const auto* encrypted = signer ? dynamic_cast<const ASN1_RawObject*>(signer->encryptedDigest.Get()) : nullptr;
  if (encrypted == nullptr) return -1;

  ASN1_Octet value;
  try {
    MemoryStream in;
    in.Attach(encrypted->Length(), const_cast<uint8_t*>(encrypted->Data()), true);
    // The raw object holds a whole element. Reading it as an octet string strips the header, and
    // the bare content is what is sent and later compared with the reply.
    value.Read(in);
  } catch (const Error&) {
    return -1;
  }

  // The early returns leave only this lambda, so the encoding below still runs. signedData is not
  // changed until the last of them has passed, so a refused reply leaves no half-made stamp.
  [&] {
    UrlParts parts;
    if (!parts.Parse(url.c_str()) || (parts.scheme != "http" && parts.scheme != "https"))
      return Note(report, "Time stamp: the server address \"" + url + "\" is not an http or https URL.");
    if (http == nullptr) return Note(report, "Time stamp: no network access is available.");
    const std::string text = TimeStampRequestText(value.Data(), value.Length());
    const std::vector<uint8_t> body(text.begin(), text.end());
    const std::vector<std::string> headers = {"Content-Type: application/octet-stream",
                                              "Content-Length: " + std::to_string(body.size()),
                                              "Accept: application/octet-stream"};
    HttpReply reply;
    http->Post(url, headers, body, reply);
    if (!reply.error.empty()) return Note(report, "Time stamp: " + reply.error);
    if (reply.status != 200)
      return Note(report, "Time stamp: the server answered with status " + std::to_string(reply.status) + ".");
    // Only the presence of the header is required; its value is not looked at.
    if (!reply.hasContentType) return Note(report, "Time stamp: the reply has no Content-Type.");
    // The limit is tested before the size is narrowed to int32_t for decoding.
    if (reply.body.size() > static_cast<size_t>(kMaxTimeStampReply))
      return Note(report, "Time stamp: the reply is too large.");
    int32_t decodedLength = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> decoded(
        DecodeMimeReply(reinterpret_cast<const char*>(reply.body.data()), static_cast<int32_t>(reply.body.size()),
                        &decodedLength),
        &std::free);
    if (!decoded || decodedLength < 1) return Note(report, "Time stamp: the reply holds no base64 data.");
    std::string why;
    if (!VerifyTimeStampReply(decoded.get(), decodedLength, value.Data(), value.Length(), &why))
      return Note(report, "Time stamp: " + why + ".");
    PKCS7_SignedData stamp;
    if (!ReadSignedData(decoded.get(), decodedLength, stamp) || stamp.signerInfos.Count() != 1)
      return Note(report, "Time stamp: the reply cannot be read.");

    // The server's certificates join ours once each, after ours.
    for (const ObjectRef& ref : stamp.certificates) {
      const auto* c = dynamic_cast<const PKCS7_certificate*>(ref.Get());
      if (c == nullptr) continue;
      bool present = false;
      // Count() is read afresh and includes certificates just appended, so one that the reply
      // repeats is also added once.
      for (int32_t i = 0; i < signedData.certificates.Count() && !present; ++i) {
        const auto* mine = dynamic_cast<const PKCS7_certificate*>(signedData.certificates[i].Get());
        present = mine != nullptr && SameCertificate(*mine, *c);
      }
      if (!present) *signedData.certificates.Append() = ref;
    }
    auto* attribute = new PKCS7_Attribute(kOidCounterSignature);
    // The reference takes ownership at once; the raw pointer is kept only to fill in the values.
    ObjectRef attributeRef(attribute);
    *attribute->values.Append() = stamp.signerInfos[0];
    auto* unsignedAttributes = new ASN1_Sequence(1, kContextConstructed);
    unsignedAttributes->Add(attributeRef);
    // This replaces the signer's earlier unauthenticated attributes, so stamping again leaves one
    // counter-signature, not two.
    signer->unauthenticatedAttributes.Reset(unsignedAttributes);
    if (report != nullptr) report->clear();
  }();

  try {
    return EncodeInto(signedData, result);
  } catch (const Error&) {
    // A failed encoding may have left part of its output behind, so the caller gets an empty
    // vector with the -1.
    result.clear();
    return -1;
  }
}

}  // namespace sign
