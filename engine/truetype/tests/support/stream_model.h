// A differential check of the streams: one sequence of operations applied to
// a buffered file stream, a growable memory stream and a plain byte vector
// must give the same counts, positions, sizes and bytes.  Used by the
// stream tests (seeded sequences) and by the stream fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eng::testing {

// Runs the operations encoded in ops (three bytes each) against the three
// streams, the buffered one on the empty, read-write file descriptor fd.
// Returns "" when they agree throughout, else the first disagreement.
std::string RunStreamOps(const uint8_t* ops, size_t size, int fd);

}  // namespace eng::testing
