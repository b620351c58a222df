// Time stamping with the legacy Authenticode protocol: the signature value
// of a signer info goes, base64-encoded, to a time-stamp server in an HTTP
// POST; the server's signed data time-stamps it, and its signer info
// becomes a counterSignature attribute of ours.
//
// The library does no networking of its own: the caller hands it an
// `HttpClient` (the editor installs one that runs off the UI thread, with
// size and time caps and a Cancel).  A stamp is best effort: whatever fails
// after the signature was read leaves the signature without a stamp and a
// line in the report, never a half-stamped signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/sign/asn1.h"

namespace sign {

inline constexpr const char* kOidTimeStampRequest = "1.3.6.1.4.1.311.3.2.1";
inline constexpr const char* kOidData = "1.2.840.113549.1.7.1";
// Largest reply body the library takes.
inline constexpr int32_t kMaxTimeStampReply = 1 << 20;

struct HttpReply {
  int status = 0;             // the HTTP status; 0 when no reply came
  bool hasContentType = false;
  std::string contentType;
  std::vector<uint8_t> body;
  std::string error;          // why there is no usable reply (empty when there is)
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a POST and waits for the reply (or its failure, in reply.error).
  // `headers` are "Name: value" lines.
  virtual void Post(const std::string& url, const std::vector<std::string>& headers,
                    const std::vector<uint8_t>& body, HttpReply& reply) = 0;
};

// SEQUENCE { timeStampRequest, SEQUENCE { data, [0] { OCTET STRING } } }.
class TimeStampRequest : public ASN1_Object {
 public:
  uint32_t TypeCode() const override { return TypeCodeOf(" TSR"); }
  int32_t Encode(OutputStream* out) const override;
  void SetData(const void* data, int32_t length);

  std::vector<uint8_t> data;
};

// The base64 text of a request for `value` (lines of 72 characters joined
// by CR LF, none after the last).
std::string TimeStampRequestText(const uint8_t* value, int32_t length);

// Scheme, host (with any port) and path of a URL; false without a path.
struct UrlParts {
  std::string scheme, host, path;
  bool Parse(const char* url);
};

// Time-stamps the signature (DER of signed data with exactly one signer
// info).  On success `result` receives the new DER and its length is
// returned; -1 when nothing was produced (no URL, a signature of another
// shape).  A stamp that cannot be had (no reply, status other than 200,
// no Content-Type, not base64, not one signer info, a counter-signature
// whose digest is not that of our signature value or that the server's
// certificate does not verify) gives the signature re-encoded without one,
// and a line in `report`.
int32_t TimeStampSignature(const uint8_t* signature, int32_t length, std::vector<uint8_t>& result,
                           const std::string& url, HttpClient* http, std::string* report);

// Checks a decoded reply for a signature value: one signer info whose
// signature verifies with the reply's certificate and whose messageDigest
// is the digest of `value`.  False with the reason in `why`.
bool VerifyTimeStampReply(const uint8_t* reply, int32_t length, const uint8_t* value, int32_t valueLength,
                          std::string* why);

}  // namespace sign
