// In-place routines on NUL-terminated 8-bit text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kip {

// At "\n" the cursor moves one on; at "\r" one, or two when "\n" follows;
// at the end of the text it stays.  True in those three cases.
bool IsLineEnd(const char* text, size_t* cursor);
// Removes trailing "0" characters, then a trailing "." (1.500 -> 1.5,
// 2.000 -> 2).  Text without a decimal point is left alone.
void TrimTrailingZeros(char* text);
// Every character to upper case by the C locale's rules; answers the text.
char* UpperCaseText(char* text);
// The text with every occurrence of search replaced, scanning left to right
// without overlap (an empty search copies the text); true when the result
// differs from the text.
bool ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& out);
// Into a buffer of size bytes; false also when the result had to be cut.
bool ReplaceAllText(const char* text, const char* search, const char* replacement, char* out, size_t size);
void TrimTrailingSpaces(char* text);
void TrimLeadingSpaces(char* text);

// Character classes of StripChars.
enum StripClass : unsigned {
  kStripControl = 1,      // below 32
  kStripSpace = 2,        // 32
  kStripPunctuation = 4,  // 33-47, 58-64, 91-96 and everything above 122
  kStripDigit = 8,
};
// Removes, in place, the characters of the flagged classes and those of the
// remove set, except those of the keep set (either set may be null or
// empty); the rest close up in order.
void StripChars(char* text, unsigned flags, const char* remove, const char* keep);
void StripControlAndSpaces(char* text);

}  // namespace kip
