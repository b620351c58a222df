// Reading a whole file in the tests: one sized read, rather than a
// character at a time through a stream iterator, which at the tests' own
// optimisation level cost seconds on the large fonts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kip::testing {

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// The same, telling an empty file from one that cannot be read (false).
bool ReadFileText(const std::string& path, std::string* text);

}  // namespace kip::testing
