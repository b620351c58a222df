#include "kip/testing/files.h"

#include <cstdio>

namespace kip::testing {
namespace {

template <typename Buffer>
Buffer ReadWholeFile(const std::string& path) {
  Buffer out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  // Sized from the file's length, then read until the end (a file that
  // grows or shrinks meanwhile is read as it ends up).
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) out.reserve(static_cast<size_t>(size));
    std::rewind(f);
  }
  char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) { return ReadWholeFile<std::vector<uint8_t>>(path); }

std::string ReadFileText(const std::string& path) { return ReadWholeFile<std::string>(path); }

}  // namespace kip::testing
