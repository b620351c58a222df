// Every test program runs with the user's folders in a temporary folder of
// its own (the shared test main): settings, documents and temporary files of
// the code under test never reach the real home or a fixed name in /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>

#include <cstdlib>
#include <string>

#include "kip/platform/folders.h"

namespace kip {
namespace {

bool InsideRunFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

TEST(PrivateFolders, HomeXdgAndTemporaryFoldersShareOneFolderOfTheRun) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::string root = std::string(home).substr(0, std::string(home).rfind('/'));
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0) << root;
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << root << " is a folder, not a link";
  EXPECT_EQ(st.st_uid, ::getuid()) << root;
  EXPECT_EQ(st.st_mode & 077, 0u) << root << " is made by mkdtemp (0700)";
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                               "XDG_RUNTIME_DIR", "TMPDIR", "TEST_TMPDIR"}) {
    const char* value = std::getenv(variable);
    ASSERT_NE(value, nullptr) << variable;
    EXPECT_TRUE(InsideRunFolder(value, root)) << variable << "=" << value;
  }
  EXPECT_TRUE(InsideRunFolder(::testing::TempDir(), root)) << ::testing::TempDir();
  // What the program's own code asks for lands there too.
  const std::optional<std::string> prefs = GetPreferencesFolder();
  ASSERT_TRUE(prefs.has_value());
  EXPECT_TRUE(InsideRunFolder(*prefs, root)) << *prefs;
  for (auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                        QStandardPaths::DocumentsLocation, QStandardPaths::TempLocation}) {
    const std::string path = QStandardPaths::writableLocation(location).toStdString();
    EXPECT_TRUE(InsideRunFolder(path, root)) << location << ": " << path;
  }
}

}  // namespace
}  // namespace kip
