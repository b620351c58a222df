// Fuzzes the time-stamp reply path: the input is the body of a 200 reply to
// the stamp of a fixed signature.  Whatever the body holds, the result is
// the signature re-encoded (with or without a stamp) and never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/sign/timestamp.h"

namespace {

// A signed data object with one signer info (no certificates): enough for
// the request to be made.
const uint8_t kSignature[] = {
    0x30, 0x5D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02, 0xA0, 0x50, 0x30, 0x4E,
    0x02, 0x01, 0x01, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x30,
    0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01, 0x31, 0x2F, 0x30, 0x2D, 0x02,
    0x01, 0x01, 0x30, 0x08, 0x30, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x30, 0x09, 0x06, 0x05, 0x2B,
    0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
    0x01, 0x01, 0x05, 0x00, 0x04, 0x04, 0x01, 0x02, 0x03, 0x04};

class Replay : public sign::HttpClient {
 public:
  Replay(const uint8_t* data, size_t size) : body_(data, data + size) {}
  void Post(const std::string&, const std::vector<std::string>&, const std::vector<uint8_t>&,
            sign::HttpReply& reply) override {
    reply.status = 200;
    reply.hasContentType = true;
    reply.body = body_;
  }

 private:
  std::vector<uint8_t> body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Replay http(data, size);
  std::vector<uint8_t> result;
  std::string report;
  const int32_t n = sign::TimeStampSignature(kSignature, sizeof kSignature, result, "http://127.0.0.1/ts", &http,
                                             &report);
  if (n > 0 && static_cast<size_t>(n) != result.size()) __builtin_trap();
  // The reply bytes straight into the checker too.
  const uint8_t value[4] = {1, 2, 3, 4};
  sign::VerifyTimeStampReply(data, static_cast<int32_t>(size), value, 4, &report);
  return 0;
}
