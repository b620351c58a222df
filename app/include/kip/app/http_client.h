// The program's one HTTP helper, on QNetworkAccessManager: GET and POST,
// http and https, a cap on the reply's size and on the time it takes, a
// Cancel, and no redirect that changes the scheme.  It runs the request in
// a local event loop, so the windows keep drawing while it waits; the UI
// thread only.  Used by the time stamps of font signatures and by the
// licence metadata.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/sign/timestamp.h"

namespace kip {

struct HttpLimits {
  int64_t maxReplyBytes = 1 << 20;  // 1 MB
  int timeoutMs = 30000;            // 30 s for the whole exchange
};

class HttpHelper : public sign::HttpClient {
 public:
  explicit HttpHelper(HttpLimits limits = {}) : limits_(limits) {}

  void Post(const std::string& url, const std::vector<std::string>& headers, const std::vector<uint8_t>& body,
            sign::HttpReply& reply) override;
  void Get(const std::string& url, const std::vector<std::string>& headers, sign::HttpReply& reply);

  // Asked every 100 ms while a request runs: true stops it ("Cancelled").
  // Null: the progress window's Stop (Progress().ProgressCheckCancel).
  std::function<bool()> cancelled;
  // Stops the request under way (from a slot or a timer).
  void Cancel();

 private:
  void Run(const std::string& verb, const std::string& url, const std::vector<std::string>& headers,
           const std::vector<uint8_t>* body, sign::HttpReply& reply);
  HttpLimits limits_;
  QObject* active_ = nullptr;
};

// The helper the program's signing uses.
HttpHelper& ProgramHttp();

}  // namespace kip
