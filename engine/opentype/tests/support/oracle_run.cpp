/*
 * Wraps the shell, file and temporary folder calls that the layout tests need; Quote prepares an
 * argument for the command line that Run passes to the shell.
 */
#include "oracle_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kip/testing/files.h"

namespace eng::testing {

std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int s = ::pclose(p);
  // A command ended by a signal reports -1, the same as one that could not be started.
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<uint8_t> ReadAll(const std::string& path) { return ::kip::testing::ReadFileBytes(path); }

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kip_opentype_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable string.
  char* made = ::mkdtemp(pattern.data());
  return made != nullptr ? std::string(made) : std::string();
}

void RemoveTree(const std::string& folder) {
  std::error_code ec;
  // The error code overload reports failure without throwing. An empty name, which MakeTempFolder
  // returns on failure, is skipped.
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

}  // namespace eng::testing
