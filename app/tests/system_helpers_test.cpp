/*
 * Checks the lookup of version strings, the search for data files, and small helpers for files,
 * scroll bars, sounds and dialogs. The data-file tests share a fixture that points two environment
 * variables at a temporary tree and restores them afterwards, so the files a test puts there
 * decide what a search finds. Forms that fill a caller's buffer are tried beside those that return
 * a value, to show what a short buffer receives. The last test creates the widget application
 * partway through, so the order of its steps matters.
 */
#include "kip/app/system_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

namespace kip {
namespace {

TEST(VersionStrings, BuildConstants) {
  EXPECT_EQ(GetProductName(), "Kipwriter");
  // Block and key match whatever their case; another language block, 040904b0, is refused even for
  // a known key.
  EXPECT_EQ(VersionValue("\\StringFileInfo\\000904B0\\companyname"), "Brevant");
  EXPECT_FALSE(VersionValue("\\StringFileInfo\\040904b0\\ProductName"));
  EXPECT_FALSE(VersionValue("\\StringFileInfo\\000904b0\\"));
  EXPECT_FALSE(VersionValue("\\"));
  const std::string version = *VersionValue("\\StringFileInfo\\000904b0\\FileVersion");
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(GetAppVersionString(), "Kipwriter " + version);

  char16_t wide[16];
  EXPECT_TRUE(GetVersionString(u"\\StringFileInfo\\000904b0\\ProductName", wide, 16));
  EXPECT_EQ(std::u16string(wide), u"Kipwriter");
  EXPECT_FALSE(GetVersionString(u"\\VarFileInfo\\Translation", wide, 16));
  // A failed lookup empties the buffer, so the earlier "Kipwriter" cannot be mistaken for a
  // result.
  EXPECT_EQ(wide[0], 0);
  char narrow[5];
  EXPECT_TRUE(GetVersionStringUtf8("\\StringFileInfo\\000904b0\\CompanyName", narrow, sizeof narrow));
  // Cutting still counts as success here: five bytes hold "Brev" and the terminator.
  EXPECT_STREQ(narrow, "Brev");
}

// Points the user's and the system's data folders at temporary folders.
class AppDataFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(v);
      // An unset variable is saved as nullopt, apart from one set to an empty string, so that
      // TearDown can unset it again.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    user_ = root_.filePath("user");
    system1_ = root_.filePath("sys1");
    system2_ = root_.filePath("sys2");
    setenv("XDG_DATA_HOME", user_.toUtf8().constData(), 1);
    setenv("XDG_DATA_DIRS", (system1_ + ":" + system2_).toUtf8().constData(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // Creates the parent folders too. A failed assertion returns from this helper only; the calling
  // test goes on.
  static void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir root_;
  QString user_, system1_, system2_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Each file added here outranks those before it, so the test walks the search order from its
// weakest place to its strongest.
TEST_F(AppDataFolders, PrefersTheProductFolderAndTheProgramsDataFolder) {
  EXPECT_FALSE(FindAppDataFile("Std.enc", "Encodings"));
  Touch(user_ + "/Brevant/Encodings/Std.enc");
  EXPECT_EQ(FindAppDataFile("Std.enc", "Encodings"), (user_ + "/Brevant/Encodings/Std.enc").toStdString());
  Touch(user_ + "/Brevant/Kipwriter 5/Encodings/Std.enc");
  EXPECT_EQ(FindAppDataFile("Std.enc", "Encodings"),
            (user_ + "/Brevant/Kipwriter 5/Encodings/Std.enc").toStdString());
  // A system folder beats the user's, even though this file is only in the shared folder and the
  // user's is in the product folder.
  Touch(system2_ + "/Brevant/Encodings/Std.enc");
  EXPECT_EQ(FindAppDataFile("Std.enc", "Encodings"), (system2_ + "/Brevant/Encodings/Std.enc").toStdString());
  Touch(system1_ + "/Brevant/Kipwriter 5/Encodings/Std.enc");
  EXPECT_EQ(FindAppDataFile("Std.enc", "Encodings"),
            (system1_ + "/Brevant/Kipwriter 5/Encodings/Std.enc").toStdString());

  // With neither name, the product folder itself.
  const auto product = FindAppDataFile(nullptr, nullptr);
  ASSERT_TRUE(product);
  EXPECT_EQ(*product, (system1_ + "/Brevant/Kipwriter 5/").toStdString());

  char small[8];
  EXPECT_TRUE(FindAppDataFile("Std.enc", "Encodings", small, sizeof small));
  // The path is cut to seven characters plus the terminator, and the call still reports success.
  EXPECT_EQ(std::strlen(small), 7u);
  EXPECT_EQ(SpecialFolderPath(kFolderCommonProgramFiles), system1_.toStdString());
  EXPECT_EQ(SpecialFolderPath(kFolderAppData), user_.toStdString());
  EXPECT_FALSE(SpecialFolderPath(12345));
}

TEST_F(AppDataFolders, NeverTheCurrentFolderNorOutsideTheDataFolders) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  Touch(work.filePath("Brevant/Kipwriter 5/Here.txt"));
  Touch(work.filePath("Here.txt"));
  const QString old = QDir::currentPath();
  QDir::setCurrent(work.path());
  EXPECT_FALSE(FindAppDataFile("Here.txt", nullptr));
  // Leave the temporary folder before its destructor removes it; later tests run in the same
  // process.
  QDir::setCurrent(old);

  Touch(root_.filePath("secret.txt"));
  // With x in place, both climbing paths below lead to the real secret.txt: three steps up from
  // the product folder, or four from x, reach root_. They are therefore refused for leaving the
  // data folders, not for a missing file.
  Touch(user_ + "/Brevant/Kipwriter 5/x/keep");
  EXPECT_FALSE(FindAppDataFile("../../../secret.txt", nullptr));
  EXPECT_FALSE(FindAppDataFile("secret.txt", "x/../../../.."));
  EXPECT_FALSE(FindAppDataFile(root_.filePath("secret.txt").toUtf8().constData(), nullptr));
  EXPECT_TRUE(FindAppDataFile("keep", "x"));
  const std::string longName(1100, 'a');
  EXPECT_FALSE(FindAppDataFile(longName.c_str(), nullptr));
}

TEST(SystemHelpers, FileExistsAndScrollBars) {
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_TRUE(FileExists("/"));
  EXPECT_TRUE(FileExists(KIP_TEST_DATA_DIR));
  EXPECT_FALSE(FileExists(KIP_TEST_DATA_DIR "/no such file"));

  // Must run before the QApplication below exists. Sizes are 16.16 fixed point, so the fallback of
  // 16 pixels is 16 << 16 = 1048576.
  EXPECT_EQ(HScrollBarHeightFix(), 16 << 16);  // no widget application yet
  int argc = 1;
  char name[] = "kip_app_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  EXPECT_GT(extent, 0);
  EXPECT_EQ(HScrollBarHeightFix(), extent << 16);
  EXPECT_EQ(VScrollBarWidthFix(), extent << 16);
  SetResourceSoundsOn(true);
  PlayResourceSound(3);  // no sound resources are compiled in: nothing happens
  PlayResourceSound(-1);
  SetResourceSoundsOn(false);
  DestroyDialog(new QWidget);
  DestroyDialog(nullptr);
}

}  // namespace
}  // namespace kip
