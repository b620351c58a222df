/*
 * Starts a local time-stamp responder as a child process and posts requests to it over a plain
 * socket. The constructor spawns the script and waits until the port number can be read from a
 * file; Url builds addresses from that port, and PlainHttpClient fills an HttpReply from the
 * answer. A responder that does not start leaves the port at 0, so port() has to be checked before
 * a URL is used.
 */
#include "support/signing_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "kip/testing/oracles.h"
#include "support/fixture_paths.h"

extern char** environ;

namespace sign::testing {

std::string Fixture(const std::string& name) { return SigningFixtureFolder() + "/" + name; }

TimeStampResponder::TimeStampResponder() {
  if (!folder_.ok()) return;  // no responder: port() stays 0
  portFile_ = folder_.File("port");
  const std::string script = SigningScriptFolder() + "/ts_responder.py";
  const std::string fixtures = SigningFixtureFolder();
  const std::string python = ::kip::testing::Python();
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                  const_cast<char*>(fixtures.c_str()), const_cast<char*>(portFile_.c_str()), nullptr};
  if (::posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  // Waits at most 200 times 50 ms, about ten seconds. The loop is skipped when the spawn failed,
  // and port_ stays 0 while the file is missing or empty.
  for (int i = 0; i < 200 && pid_ > 0; ++i) {
    std::ifstream in(portFile_);
    if (in >> port_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TimeStampResponder::~TimeStampResponder() {
  // The check matters: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string TimeStampResponder::Url(const std::string& mode) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + mode;
}

void PlainHttpClient::Post(const std::string& url, const std::vector<std::string>& headers,
                           const std::vector<uint8_t>& body, HttpReply& reply) {
  ++posts;
  reply = HttpReply();
  UrlParts parts;
  if (!parts.Parse(url.c_str())) {
    reply.error = "bad URL";
    return;
  }
  const size_t colon = parts.host.rfind(':');
  const int port = colon == std::string::npos ? 80 : std::stoi(parts.host.substr(colon + 1));
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    reply.error = "connection refused";
    return;
  }
  std::string request = "POST " + parts.path + " HTTP/1.0\r\nHost: " + parts.host + "\r\n";
  for (const std::string& h : headers) request += h + "\r\n";
  request += "\r\n";
  request.append(body.begin(), body.end());
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(s, request.data() + sent, request.size() - sent, 0);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  // No length is looked at: the reply ends when the responder closes the connection.
  for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(s);
  const size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) {
    reply.error = "no reply";
    return;
  }
  std::sscanf(answer.c_str(), "HTTP/%*s %d", &reply.status);
  const std::string head = answer.substr(0, end);
  const size_t type = head.find("\r\nContent-Type:");
  if (type != std::string::npos) {
    reply.hasContentType = true;
    const size_t valueEnd = head.find("\r\n", type + 2);
    // type points at the line break before the header, and that break, the name and the colon are
    // 15 characters. The value keeps its leading blank.
    reply.contentType = head.substr(type + 15, valueEnd == std::string::npos ? std::string::npos : valueEnd - type - 15);
  }
  reply.body.assign(answer.begin() + static_cast<ptrdiff_t>(end + 4), answer.end());
}

}  // namespace sign::testing
