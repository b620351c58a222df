// Text output and input on streams, numbers as text, length-prefixed
// strings and byte-order swaps.
//
// Text written by these routines ends lines with a CR, which the line-end
// mode (one program-wide value) translates: 0 CR, 1 CR LF, 2 LF.  Numbers
// are formatted and parsed with '.' whatever the process locale; the user's
// decimal separator appears only in dialog number fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kip/runtime/object.h"
#include "kip/runtime/services.h"

namespace kip {

// ---- line-end mode ----
// (LineEndMode is declared with the text services.)
void MStreamSetLineEnd(int16_t mode);
int16_t MStreamGetLineEnd();
// Makes the mode of a file type's platform code current and answers it
// (0 and 3 give CR LF, 2 LF, any other code CR).
int16_t MStreamSetLineEndFor(int platformCode);

// ---- output ----
// Formats with printf rules ('.' as decimal point in every locale) and writes
// the whole text.  Each CR of the format (not of the arguments) is written as
// the current line end.  Answers the bytes written; raises -108 when memory
// runs out and -202 when the stream takes fewer bytes.
int32_t MStreamPrintf(Obj stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True when the byte was written.
bool MStreamPutChar(Obj stream, int byte);
// Raise -202 when the stream takes fewer bytes.
void MStreamPutByte(Obj stream, int byte);
void MStreamPutNewline(Obj stream);
void MStreamPutCString(Obj stream, const char* text);
void MStreamPutCStringZ(Obj stream, const char* text);  // with the terminating zero
// A length byte and the bytes; a text over 255 bytes cannot be stored so and
// raises -202 with nothing written.
void MStreamPutPString(Obj stream, const char* text);
// A PostScript string literal: bytes 0-31 and 129-255 as "\ooo"; "(", ")" and
// the backslash escaped; the whole text, whatever its length.
void MStreamPutPSString(Obj stream, std::string_view text, bool parenthesised);

// ---- input ----
// The next byte (0-255) or -1 when none came.
int MStreamGetChar(Obj stream);
// The next byte; raises -1 when none came.
int MStreamGetByteExact(Obj stream);
// Reads a line into buffer (capacity bytes, terminator included).  The CR or
// LF that ends it is replaced by the terminator, so CR LF gives the line and
// then an empty line.  A line longer than capacity - 1 bytes is cut there,
// the rest of it skipped and *cut set.  Answers true when the stream ended
// before a line end; the buffer then holds the text of an unended last line
// (terminated, possibly empty), so no text is lost.
bool MStreamReadLine(Obj stream, char* buffer, size_t capacity, bool* cut = nullptr);
// The same into a string of any length (up to maxLength bytes, the rest of a
// longer line skipped and *cut set).
bool MStreamReadLine(Obj stream, std::string& line, size_t maxLength = 1u << 20, bool* cut = nullptr);
// Copies n bytes in chunks; to may be null to skip them.  False at the first
// short read.
bool MStreamCopy(Obj from, Obj to, int32_t n);
bool MStreamCopyRest(Obj from, Obj to);

// ---- numbers as text ----
enum TextToFixResult : int { kFixOk = 0, kFixTooLarge = 1, kFixTooLargeNegative = 2, kFixNotANumber = 3 };
// Parses a decimal text ("." or "," as the point) into 16.16.
int TextToFix(const char* text, int32_t* value);
std::string ShortToText(int16_t value);
std::string LongToText(int32_t value);
std::string RealToText(double value);   // "%1.6f", trimmed
std::string FixToText2(int32_t value);  // two decimals, rounded half away, trimmed
std::string FixToText3(int32_t value);  // "%1.3f", trimmed
// Each character's hexadecimal value, most significant first.
uint32_t HexTextToInt(const char* text);
// 0-15 for a hexadecimal digit, 256 for any other character.
int HexDigitValue(int character);

// ---- number fields of dialogs ----
// Texts as shown (with the user's decimal separator) and parsed back.
std::string LongFieldText(int32_t value);
std::string Hex4FieldText(int32_t value);  // empty for a negative value
std::string FixFieldText(int32_t value);
bool ParseLongField(const std::string& text, int32_t* value);
bool ParseHexField(const std::string& text, int32_t* value);  // empty text: -1
bool ParseFixField(const std::string& text, int32_t* value);

// Text access to the items of the current dialog, installed by the dialog
// layer.  Until then the Dlg routines do nothing and fail.
struct DialogItemTextOps {
  void (*setText)(int item, const std::string& text) = nullptr;
  std::string (*getText)(int item) = nullptr;
};
void SetDialogItemTextOps(const DialogItemTextOps& ops);
void DlgSetItemLong(int item, int32_t value);
void DlgSetItemHex4(int item, int32_t value);
void DlgSetItemFix(int item, int32_t value);
bool DlgGetItemLong(int item, int32_t* value);
bool DlgGetItemHex(int item, int32_t* value);
bool DlgGetItemFix(int item, int32_t* value);

// ---- length-prefixed strings ----
void PStringToCStringInPlace(uint8_t* text);
void PStringToCString(const uint8_t* source, char* destination, size_t maximum);
void CopyToPascalString(const char* source, uint8_t* destination, size_t maximum);
void PStringCopy(uint8_t* destination, const uint8_t* source);
int PStringCompare(const uint8_t* a, const uint8_t* b);

// ---- byte order ----
uint16_t SwapShort(uint16_t value);
uint32_t SwapLong(uint32_t value);
void SwapShorts(void* array, size_t n);
void SwapLongs(void* array, size_t n);

}  // namespace kip
