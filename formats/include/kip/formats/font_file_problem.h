// Why a file that no reader took is not a font the editor can open: its
// bytes looked at once more, for the report of the failed open.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kip {

// The reason, worded to follow "Could not read the file "a.ttf", because":
// "the file is empty", "the file is cut short: it ends at byte 5,000, but
// its 'glyf' table runs to byte 181,244", "it is a text file, not a font",
// "its 'cmap' table is damaged", ...  Never empty.  The bytes are the
// whole file.
std::string FontFileProblem(std::span<const uint8_t> bytes);
// The same for the file at the path (read at most 64 MB; a file it cannot
// read answers a reason saying so).
std::string FontFileProblemAt(const std::string& path);

// A count with its thousands separated ("181,244").
std::string GroupedNumber(int64_t n);

}  // namespace kip
