#include "kip/app/single_instance.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "kip/testing/oracles.h"

namespace kip {
namespace {

TEST(HandOver, MessagesRoundTripAndBadOnesAreRefused) {
  const QStringList paths = {"/tmp/a b.ttf", QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9.otf")};
  const std::string bytes = EncodeHandOver(paths);
  size_t used = 0;
  std::string error;
  EXPECT_EQ(DecodeHandOver(bytes, &used, &error), paths);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(DecodeHandOver(EncodeHandOver({}), &used, &error), QStringList());
  // Truncated anywhere: incomplete, not refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(DecodeHandOver(bytes.substr(0, n), &used, &error)) << n;
    EXPECT_EQ(error, "") << n;
  }
  struct Case {
    std::string bytes;
    const char* why;
  };
  auto be = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const Case cases[] = {
      {"XXXX" + be(0), "not a hand-over message"},
      {"KIPH" + be(5000), "too many paths"},
      {"KIPH" + be(1) + be(5000), "a path is too long"},
      {"KIPH" + be(1) + be(3) + std::string("a\0b", 3), "a path holds NUL"},
      {"KIPH" + be(1) + be(2) + "\xC3\x28", "a path is not UTF-8"},
      {"KIPH" + be(1) + be(0), "an empty path"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeHandOver(c.bytes, &used, &error));
    EXPECT_EQ(error, c.why);
  }
  // More than 1 MiB in all, even when each path is within its cap.
  std::string big = "KIPH" + be(1024);
  for (int i = 0; i < 300; ++i) big += be(4000) + std::string(4000, 'a');
  EXPECT_FALSE(DecodeHandOver(big, &used, &error));
  EXPECT_EQ(error, "the message is too long");
}

// How long a sanitizer-built copy may take to start, open its fonts or end
// on a loaded machine: a bound on a wait, never a measure of speed.
constexpr int kPatience = 180000;

// Real processes with their own XDG folders.
class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"cfg", "data", "run", "elsewhere"}) QDir(dir.path()).mkpath(sub);
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("cfg"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIP_TEST_REPORT", dir.filePath("report"));
    env.insert("KIP_TEST_QUIT_FILE", dir.filePath("quit"));
    // A question the program asks (unsaved changes on quitting) is answered
    // "Discard Changes" / "Don't Save" (No) and reported, never left open.
    env.insert("KIP_TEST_ALERT_ANSWER", "7");
  }
  void TearDown() override {
    for (QProcess* p : {&first, &second})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }
  void Start(QProcess& p, const QStringList& args, const QString& cwd) {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(KIPWRITER_PATH, args);
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  QStringList Report() {
    QFile f(dir.filePath("report"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  bool WaitFor(const QString& line, int ms = kPatience) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Report().contains(line)) return true;
      QThread::msleep(50);
    }
    return false;
  }
  int Quit(QProcess& p) {
    QFile(dir.filePath("quit")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(p.waitForFinished(kPatience));
    QFile::remove(dir.filePath("quit"));
    // What the program said, when it did not end well (a sanitizer's
    // report at exit aborts the run: a crash, whatever the exit code).
    const bool crashed = p.exitStatus() != QProcess::NormalExit;
    if (p.exitCode() != 0 || crashed) ADD_FAILURE() << p.readAllStandardError().right(6000).toStdString();
    return crashed ? -1 : p.exitCode();
  }
  QTemporaryDir dir;
  QProcessEnvironment env;
  QProcess first, second;
};

// The named fonts are opened for real; quitting closes their windows (gone
// only later, deleted by the event loop) and ends the run, with every
// window's controls freed (LeakSanitizer runs at the end of the first copy,
// and Quit fails on its report).
TEST_F(TwoProcesses, SecondCopyHandsOverAfterTheFirstsOwnFiles) {
  std::string dejavu, liberation;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(liberation, "LiberationSerif-Regular.ttf");
  Start(first, {QString::fromStdString(dejavu), QString::fromStdString(liberation)}, dir.path());
  // The report's lines are written one by one: the last of them, not only
  // the first, must be there before it is read.
  ASSERT_TRUE(WaitFor("opened " + QString::fromStdString(liberation)));
  QStringList r = Report();
  const int at = static_cast<int>(r.indexOf("first idle"));
  ASSERT_GE(r.size(), at + 3);
  EXPECT_EQ(r[at + 1], "opened " + QString::fromStdString(dejavu));
  EXPECT_EQ(r[at + 2], "opened " + QString::fromStdString(liberation));
  // A relative path from another folder arrives absolute, after those (a
  // real font: files named to the program are opened for real).
  ASSERT_TRUE(QFile::copy(QString::fromStdString(dejavu), dir.filePath("elsewhere/some.ttf")));
  Start(second, {"some.ttf"}, dir.filePath("elsewhere"));
  ASSERT_TRUE(second.waitForFinished(kPatience));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(Report().contains("handed over"));
  // Without arguments it only raises the first.
  QProcess third;
  third.setProcessEnvironment(env);
  third.start(KIPWRITER_PATH, {});
  ASSERT_TRUE(third.waitForFinished(kPatience));
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_EQ(Quit(first), 0);
  r = Report();
  const QString handed = "opened at end " + QDir(dir.filePath("elsewhere")).absoluteFilePath("some.ttf");
  EXPECT_TRUE(r.contains(handed));
  EXPECT_LT(r.indexOf("opened at end " + QString::fromStdString(liberation)), r.indexOf(handed));
  EXPECT_TRUE(r.contains("hand-over 0"));
  EXPECT_TRUE(r.filter(QRegularExpression("^alert ")).isEmpty()) << "fonts just opened have no unsaved changes";
  EXPECT_TRUE(r.contains("exit 0"));
  EXPECT_TRUE(QFile::exists(dir.filePath("cfg/Kipwriter/Kipwriter 5 Prefs")));
}

TEST_F(TwoProcesses, AHandOverDuringStartUpIsDeliveredLater) {
  Start(first, {}, dir.path());
  // Once the first holds the lock it is still starting: it listens only
  // after its own start-up.
  for (int i = 0; i < 600 && !QFile::exists(dir.filePath("run/kipwriter/instance.lock")); ++i)
    QThread::msleep(5);
  Start(second, {"late.ttf"}, dir.path());
  ASSERT_TRUE(second.waitForFinished(kPatience));
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(WaitFor("hand-over 1"));
  EXPECT_EQ(Quit(first), 0);
  EXPECT_TRUE(Report().contains("opened at end " + dir.filePath("late.ttf")));
}

TEST_F(TwoProcesses, AfterKillNineANewStartIsFirst) {
  Start(first, {}, dir.path());
  ASSERT_TRUE(WaitFor("first idle"));
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  first.waitForFinished(10000);
  QFile::remove(dir.filePath("report"));
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(dejavu), dir.filePath("again.ttf")));
  Start(second, {"again.ttf"}, dir.path());
  ASSERT_TRUE(WaitFor("first idle"));
  EXPECT_TRUE(Report().contains("opened " + dir.filePath("again.ttf")));
  EXPECT_FALSE(Report().contains("handed over"));
  EXPECT_EQ(Quit(second), 0);
}

TEST_F(TwoProcesses, SilentAndBadHandOversAreDroppedWithoutBlocking) {
  Start(first, {}, dir.path());
  ASSERT_TRUE(WaitFor("first idle"));
  const QString socketPath = dir.filePath("run/kipwriter/instance.socket");
  QLocalSocket silent;
  silent.connectToServer(socketPath);
  ASSERT_TRUE(silent.waitForConnected(5000));
  QLocalSocket bad;
  bad.connectToServer(socketPath);
  ASSERT_TRUE(bad.waitForConnected(5000));
  bad.write("KIPH\x00\x00\x00\x01\x00\x00\x00\x02\xC3\x28", 14);
  bad.flush();
  EXPECT_TRUE(bad.waitForDisconnected(5000));
  // While the silent one waits, a real hand-over still goes through.
  Start(second, {"ok.ttf"}, dir.path());
  ASSERT_TRUE(second.waitForFinished(kPatience));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(silent.waitForDisconnected(10000));  // dropped after its time-out
  EXPECT_EQ(Quit(first), 0);
  EXPECT_TRUE(Report().contains("hand-over 1"));
}

TEST_F(TwoProcesses, NoDisplayIsANonZeroExitWithAMessage) {
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  Start(first, {}, dir.path());
  ASSERT_TRUE(first.waitForFinished(kPatience));
  EXPECT_NE(first.exitCode(), 0);
  EXPECT_TRUE(first.readAllStandardError().contains("no display"));
}

}  // namespace
}  // namespace kip
