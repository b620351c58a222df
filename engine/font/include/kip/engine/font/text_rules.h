// Font-information text rules: turning free font texts into the forms that
// font formats demand (abbreviated and truncated names, escaped name-table
// text), the AFM keyword table, 16.16 fixed point and Macintosh times.
//
// Strings are 8-bit C strings unless said otherwise; 16-bit texts are
// arrays of UTF-16 units ended by a 0 unit.  Every writer is told the room
// of its output and never writes past it.
#pragma once

#include <cstdint>

namespace eng {

// --- names ------------------------------------------------------------------

// A name of at most maxLength characters in out (maxLength + 1 bytes):
// blanks dropped first, then lower-case letters dropped evenly after the
// capitals and digits; one or two trailing "M"s stay at the end.  Nothing
// is written for a null out; maxLength below 1 gives an empty string.
void AbbreviateFontName(char* out, const char* name, int maxLength);
// At most maxLength (<= 1023) characters of text; a copy that reaches
// maxLength is cut at its last blank or period.  Null text: "".
void TruncateAtWord(char* out, const char* text, int maxLength);
// Brings a name to `length` (<= 255) characters, optionally dropping blanks
// (and every byte of signed value <= 32) and padding with "_"; out holds
// length + 1 bytes.  Answers length when abbreviated or padded, else the
// length of the name copied.
int FitNameToLength(char* out, const char* name, int length, int pad, int dropBlanks);
// Position 0 .. 53 of a word in the AFM keyword table ignoring case; -1.
int AfmKeywordIndex(const char* word);

// --- numbers and times --------------------------------------------------------

// ceil(x × 65536) as a 32-bit 16.16 value (out-of-range values saturate).
int32_t FixedFromDouble(double x);

// Seconds from 1904-01-01 to 1970-01-01 (Macintosh times are UTC).
inline constexpr int64_t kMacTimeOffset = 2082844800;
inline constexpr int64_t MacTimeOffset() { return kMacTimeOffset; }
// The engine clock, Unix seconds; tests may replace it (null: the system
// clock).
using EngineClock = int64_t (*)();
void SetEngineClock(EngineClock clock);
int64_t EngineNow();
// The 64-bit Macintosh time of Unix time t as two 32-bit words, low first.
void SetMacTime(uint32_t pair[2], int64_t t);
// The reverse: 0 for the pair (0, 0), else the 64-bit value minus the
// offset.
int64_t MacTimeToTime(const uint32_t pair[2]);

// --- 16-bit text ----------------------------------------------------------------

// Low byte of each unit, at most maxCount units; out holds maxCount + 1.
void Utf16ToBytes(char* out, const uint16_t* text, int maxCount);
// Each byte becomes the unit of the same value; out holds maxCount + 1.
void BytesToUtf16(uint16_t* out, const char* text, int maxCount);
// Escaped 8-bit form of a 16-bit text, at most size characters (out holds
// size + 1): a backslash doubled, a unit of 128 or more as "\XXXX" (written
// only when it fits whole), others as their byte.  Answers the length.
int EscapeUtf16(const uint16_t* text, char* out, int size);
// Escaped text back to units, at most maxCount (out holds maxCount + 1):
// "\\" gives a backslash; "\" followed by up to 63 characters up to the next
// 0, backslash, blank or slash is one hexadecimal number (nothing when it is
// not one; values above 0xFFFF are cut to 16 bits).  In 16-bit text a blank
// ending the number is consumed; in 8-bit text it is not.  Answers the count.
int UnescapeUtf16(const uint16_t* text, uint16_t* out, int maxCount);
int UnescapeBytes(const char* text, uint16_t* out, int maxCount);

}  // namespace eng
