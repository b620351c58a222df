// The HTTP helper against the local time-stamp responder: replies within
// the caps, the caps themselves (size, time), Cancel, redirects, and a
// whole time stamp through it.
#include "kip/app/http_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <string>

#include "kip/sign/font_signature.h"
#include "kip/sign/timestamp.h"
#include "kip/testing/oracles.h"
#include "support/fixture_paths.h"

namespace kip {
namespace {

// One responder process serves the whole suite: SetUpTestSuite starts it and learns its port from
// a file, and each test builds its own HttpHelper and posts to a path that names the behaviour
// wanted, such as "ok" or "trickle".
class HttpHelperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so they are static and outlive this
    // block; an instance that already exists is reused, because Qt allows one per process.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "http_client_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    dir_ = new QTemporaryDir;
    responder_ = new QProcess;
    const QString portFile = dir_->filePath(QStringLiteral("port"));
    responder_->start(QString::fromUtf8(::kip::testing::Python()),
                      {QString::fromStdString(sign::testing::SigningScriptFolder() + "/ts_responder.py"),
                       QString::fromStdString(sign::testing::SigningFixtureFolder()), portFile});
    // The appearance of the port file is the ready signal. The wait is at most 200 polls of 50 ms,
    // about 10 seconds.
    for (int i = 0; i < 200 && !QFile::exists(portFile); ++i) QThread::msleep(50);
    QFile f(portFile);
    // A file that cannot be opened leaves 0 here, and text that is not a number gives 0 too, so
    // the check in SetUp covers both.
    if (f.open(QIODevice::ReadOnly)) port_ = f.readAll().toInt();
  }
  static void TearDownTestSuite() {
    responder_->kill();
    // Wait for the process to end before its QProcess is deleted and the folder holding the port
    // file is removed.
    responder_->waitForFinished();
    delete responder_;
    delete dir_;
  }
  void SetUp() override { ASSERT_GT(port_, 0) << "the responder did not start"; }

  static std::string Url(const std::string& mode) { return "http://127.0.0.1:" + std::to_string(port_) + "/" + mode; }
  static std::vector<uint8_t> Request() {
    const uint8_t value[4] = {1, 2, 3, 4};
    const std::string text = sign::TimeStampRequestText(value, 4);
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  static sign::HttpReply Post(HttpHelper& http, const std::string& mode) {
    sign::HttpReply reply;
    http.Post(Url(mode), {"Content-Type: application/octet-stream"}, Request(), reply);
    return reply;
  }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline QProcess* responder_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(HttpHelperTest, RepliesWithinTheCaps) {
  HttpHelper http;
  sign::HttpReply ok = Post(http, "ok");
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.hasContentType);
  EXPECT_GT(ok.body.size(), 100u);

  // A server error is still a complete reply: the status carries the 500, while error stays empty
  // because the exchange itself worked.
  sign::HttpReply failed = Post(http, "500");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.error, "");
  EXPECT_EQ(failed.contentType, "text/html");

  sign::HttpReply untyped = Post(http, "notype");
  EXPECT_EQ(untyped.status, 200);
  EXPECT_FALSE(untyped.hasContentType);

  sign::HttpReply hop = Post(http, "hop");
  EXPECT_EQ(hop.error, "") << "a redirect on the same scheme is followed";
  EXPECT_EQ(hop.status, 200);
}

TEST_F(HttpHelperTest, CapsCancelAndRefusals) {
  HttpHelper http;
  sign::HttpReply big = Post(http, "big");
  EXPECT_NE(big.error.find("larger than"), std::string::npos) << big.error;
  // Going over the size cap leaves no partial body behind, just the error.
  EXPECT_TRUE(big.body.empty());

  // The second limit, 1500, is the time cap that the trickling reply runs into. The 10000 ms bound
  // below is loose, so a slow machine still passes while a helper that waits without end does not.
  HttpHelper slow(HttpLimits{1 << 20, 1500});
  QElapsedTimer clock;
  clock.start();
  sign::HttpReply trickle = Post(slow, "trickle");
  EXPECT_NE(trickle.error.find("within"), std::string::npos) << trickle.error;
  EXPECT_LT(clock.elapsed(), 10000);

  HttpHelper cancelling;
  clock.restart();
  // The callback reads the clock by reference and turns true after 300 ms, so it takes effect
  // while the reply is still trickling in. The clock is restarted just before, otherwise the time
  // of the previous post would count.
  cancelling.cancelled = [&] { return clock.elapsed() > 300; };
  sign::HttpReply cancelled = Post(cancelling, "trickle");
  EXPECT_EQ(cancelled.error, "Cancelled.");
  EXPECT_LT(clock.elapsed(), 5000);

  // Unlike "hop", this redirect leads to another scheme and ends in an error.
  sign::HttpReply moved = Post(http, "redirect");
  EXPECT_NE(moved.error.find("scheme"), std::string::npos) << moved.error;

  // Nothing is expected to listen on port 1, so this covers a failed connection; the ftp address
  // after it covers a scheme the helper does not accept.
  sign::HttpReply refused;
  http.Post("http://127.0.0.1:1/ok", {}, Request(), refused);
  EXPECT_NE(refused.error, "");
  sign::HttpReply ftp;
  http.Post("ftp://127.0.0.1/ok", {}, Request(), ftp);
  EXPECT_NE(ftp.error, "");
}

TEST_F(HttpHelperTest, TimeStampThroughTheHelper) {
  const uint8_t data[3] = {'k', 'i', 'p'};
  std::vector<uint8_t> signature;
  const std::string fixtures = sign::testing::SigningFixtureFolder();
  ASSERT_EQ(sign::SignFontBytes(data, 3, fixtures + "/cert.der", fixtures + "/p1.pvk", "secret", {},
                                signature),
            0);
  HttpHelper http;
  std::vector<uint8_t> stamped;
  // The report starts as "x" so that finding it empty afterwards proves the call cleared it.
  std::string report = "x";
  // Success is a positive result here, whereas SignFontBytes above reports it as 0.
  ASSERT_GT(sign::TimeStampSignature(signature.data(), static_cast<int32_t>(signature.size()), stamped, Url("ok"),
                                     &http, &report),
            0);
  EXPECT_EQ(report, "");
  EXPECT_GT(stamped.size(), signature.size() + 500);
}

}  // namespace
}  // namespace kip
