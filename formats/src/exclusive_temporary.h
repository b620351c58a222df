// Writing a file beside its target first: the generators' temporaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kip {

// The bytes into a temporary created exclusively beside the target (the
// target's path with ".kiptmp" and a number), flushed to the disk; the
// temporary's path.  Failure 5 when none can be made or written (nothing is
// left behind).  The caller renames it over the target.
std::string WriteExclusiveTemporary(const std::string& target, const uint8_t* bytes, size_t size);

}  // namespace kip
