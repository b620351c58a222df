/*
 * Checks the life of the log file: opening, writing, closing, and whether the file outlives the
 * close. OpenLogFile needs the application services installed by SetUp, and CloseTempStreams
 * deletes the file unless KeepLogFile was called earlier in the process. The tests therefore read
 * the file from disk either before closing or after marking it kept.
 */
#include "kip/app/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "kip/app/core_services.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Each test runs in its own process (the keep mark lasts for a process).
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // Set before the services are installed, so that the log goes to the temporary folder and not
    // to the user's own configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.path()));
    InstallAppServices();
  }
  void TearDown() override {
    // Close the log while the services are still in place; they are taken away afterwards.
    CloseTempStreams();
    SetTextService(nullptr);
    SetPathService(nullptr);
    SetPreferenceService(nullptr);
  }
  std::string Path() const { return tmp_.path().toStdString() + "/Kipwriter/Kipwriter.log"; }
  std::string Contents() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  QTemporaryDir tmp_;
  FailFrame frame_;
};

TEST_F(LogTest, OpeningTwiceWritesOneLineAndClosingDeletesTheFile) {
  ASSERT_TRUE(OpenLogFile());
  // The second call succeeds without reopening, which the single "Opened" line below proves.
  ASSERT_TRUE(OpenLogFile());
  EXPECT_EQ(LogFilePath(), Path());
  LogWrite("kerned 12 pairs\n");
  const std::string text = Contents();
  EXPECT_EQ(Count(text, "Opened log file on "), 1u);
  // Line ends follow the text-file mode in force (LF by default).
  EXPECT_NE(text.find("\nkerned 12 pairs\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  // The log is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  CloseTempStreams();
  EXPECT_FALSE(LogIsOpen());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path())));
  CloseTempStreams();  // closing a closed log does nothing
}

TEST_F(LogTest, AKeptLogSurvivesAndTheNextOpeningAppends) {
  ASSERT_TRUE(OpenLogFile());
  LogWrite("first run\n");
  KeepLogFile();
  CloseTempStreams();
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(Path())));
  ASSERT_TRUE(OpenLogFile());
  LogWrite("second run\n");
  // The keep mark from the first run still holds, so this close leaves the file for Contents to
  // read.
  CloseTempStreams();
  const std::string text = Contents();
  EXPECT_EQ(Count(text, "Opened log file on "), 2u);
  EXPECT_LT(text.find("first run"), text.find("second run"));
}

TEST_F(LogTest, WithoutANameThereIsNoLog) {
  // With a strings table that does not exist the log has no name; that is reported as false, not
  // raised as a failure. LocalizedText, by contrast, falls back to its key.
  EXPECT_FALSE(OpenLogFile(u"No such strings table"));
  EXPECT_FALSE(LogIsOpen());
  LogWrite("nowhere\n");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path())));
  EXPECT_STREQ(LocalizedText("Kipwriter.log"), "Kipwriter.log");
}

TEST_F(LogTest, AnUnmakeableFileRaisesAfterTwoAttempts) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path())));  // a folder where the file goes
  // Unlike a missing name, a file that cannot be created raises a Failure, and the log must not be
  // left marked as open.
  EXPECT_THROW(OpenLogFile(), Failure);
  EXPECT_FALSE(LogIsOpen());
}

}  // namespace
}  // namespace kip
