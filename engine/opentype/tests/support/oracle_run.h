// Running oracle programs and reading whole files in the layout tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng::testing {

// The standard output of a shell command; *status (when given) receives its
// exit status.
std::string Run(const std::string& command, int* status = nullptr);
// Single-quoted for the shell.
std::string Quote(const std::string& text);
// The bytes of a file (empty when it cannot be read).
std::vector<uint8_t> ReadAll(const std::string& path);
// A fresh temporary folder, removed by the caller's RemoveTree.
std::string MakeTempFolder();
void RemoveTree(const std::string& folder);

}  // namespace eng::testing
