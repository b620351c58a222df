// Lists of bitmap sizes typed as text ("12, 9,10"): sorted distinct 16-bit
// sizes and back.  The bitmap size dialogs, the generation dialog and the
// strike generator read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kip {

// The size list text as sorted distinct sizes, at most n - 1 of them (the
// sizes past that are dropped); true when the text is not a valid list
// (values untouched then).  A token is at most 4 characters of digits and
// "-" ("-" after digits ends the number); blanks are skipped; "," separates;
// an empty last token reads as 0.  limitToBytes: every size 1 to 255.
bool ParseSizeList(const std::string& text, std::vector<int16_t>* values, size_t n, bool limitToBytes);
// The sizes as decimal numbers separated by "," (no blanks).
std::string FormatSizeList(const std::vector<int16_t>& values);

// The steps of ParseSizeList: the token's value, or false when it is not
// accepted (too long, outside 1..255 with limitToBytes, already listed).
bool SizeListParseToken(const std::string& token, const std::vector<int16_t>& values, int16_t* value,
                        bool limitToBytes);
bool SizeListContains(const std::vector<int16_t>& values, int16_t value);
// Inserts in order; nothing when the list already holds n - 1 values.
void SizeListInsert(std::vector<int16_t>* values, int16_t value, size_t n);

}  // namespace kip
