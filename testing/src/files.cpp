#include "kip/testing/files.h"

#include <cstdio>

namespace kip::testing {
namespace {

template <typename Buffer>
bool ReadWholeFile(const std::string& path, Buffer* out) {
  out->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // Sized from the file's length, then read until the end (a file that
  // grows or shrinks meanwhile is read as it ends up).
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) out->reserve(static_cast<size_t>(size));
    std::rewind(f);
  }
  char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out->insert(out->end(), chunk, chunk + n);
  const bool read = std::ferror(f) == 0;
  std::fclose(f);
  return read;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  ReadWholeFile(path, &bytes);
  return bytes;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  ReadWholeFile(path, &text);
  return text;
}

bool ReadFileText(const std::string& path, std::string* text) { return ReadWholeFile(path, text); }

}  // namespace kip::testing
