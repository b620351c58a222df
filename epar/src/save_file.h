// Replacing a file safely: the new content goes to a temporary file beside
// the target, every write checked, synced, given the target's permission
// bits and renamed over it.  On any failure the temporary file is removed
// and the target stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace epar::internal {

bool ReplaceFile(const char* path, const uint8_t* bytes, size_t n);

}  // namespace epar::internal
