// Bytes composed in memory into a work file beside their target, renamed
// over it only once every byte is written and synced: 0, or −2 (the work
// file removed, the target as it was).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eng {

int32_t WriteBytesBeside(const char* path, const void* bytes, size_t size);
inline int32_t WriteBytesBeside(const char* path, const std::vector<uint8_t>& bytes) {
  return WriteBytesBeside(path, bytes.data(), bytes.size());
}

}  // namespace eng
