// Temporary folders for tests.  Every file a test writes lies in a folder
// made here with mkdtemp: a new folder that no other process or earlier run
// owns, so no link put in its place beforehand can turn a write towards
// someone else's file, and removing it removes only what the test made.
//
// Header only, so that the fuzz replay program (which links no test
// library) shares it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kip::testing {

// The folder temporary folders are made in: $TMPDIR when set (every test
// program's main points it at a folder of its own), else /tmp.
inline std::string TempBase() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

// Makes a new folder "<TempBase()>/<prefix>XXXXXX" and answers its path, or
// "" when it cannot.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = TempBase() + "/" + prefix + "XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A folder made for one test (or fixture), removed with everything in it
// when the object goes.  Links inside it are removed, never followed.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "kip-test-") : path_(MakeTempFolder(prefix)) {}
  ~TempFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  operator std::filesystem::path() const { return path_; }

 private:
  std::string path_;
};

// Makes a folder "<TempBase()>/<prefix>XXXXXX" with home, config, data,
// cache, state, run (mode 0700) and tmp beneath it, and points HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME,
// XDG_RUNTIME_DIR, TMPDIR and TEST_TMPDIR there, so that nothing a test runs
// (settings, logs, recent-file lists, autosaves, FontForge's and Qt's own
// files) writes into the user's folders, and that the files tests name in
// ::testing::TempDir() or std::filesystem::temp_directory_path() lie in a
// folder this process made rather than in the shared /tmp.  Answers the folder, or "" when it cannot be
// made (the environment is then left as it was).
inline std::string MakePrivateHome(const std::string& prefix) {
  const std::string root = MakeTempFolder(prefix);
  if (root.empty()) return root;
  static const struct {
    const char* variable;
    const char* sub;
  } kFolders[] = {{"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "run"},
                  {"TMPDIR", "tmp"},           {"TEST_TMPDIR", "tmp"}};
  for (const auto& f : kFolders) {
    const std::string path = root + "/" + f.sub;
    ::mkdir(path.c_str(), 0700);
    ::setenv(f.variable, path.c_str(), 1);
  }
  // Python scripts the tests run import helper modules from the source
  // tree: no __pycache__ is written beside them.
  ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  return root;
}

}  // namespace kip::testing
