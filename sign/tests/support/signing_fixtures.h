// The signing tests' fixtures: files made by make_signing_fixtures.sh in the
// build folder, the local time-stamp responder and a plain blocking HTTP
// client for it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kip/sign/timestamp.h"
#include "kip/testing/temp_folder.h"

namespace sign::testing {

std::string Fixture(const std::string& name);  // a file of the fixture folder

// The responder (ts_responder.py) on 127.0.0.1, stopped when destroyed.
class TimeStampResponder {
 public:
  TimeStampResponder();
  ~TimeStampResponder();
  int port() const { return port_; }
  std::string Url(const std::string& mode) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  // The responder writes its port in a folder made for it (beside, then
  // renamed), never under a name freed in the shared /tmp.
  ::kip::testing::TempFolder folder_{"kip_tsa_"};
  std::string portFile_;
};

// A POST over a socket to 127.0.0.1 (HTTP/1.0, the whole reply read).
class PlainHttpClient : public HttpClient {
 public:
  void Post(const std::string& url, const std::vector<std::string>& headers, const std::vector<uint8_t>& body,
            HttpReply& reply) override;
  int posts = 0;
};

}  // namespace sign::testing
