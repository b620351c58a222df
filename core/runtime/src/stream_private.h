// Helpers shared by the stream, file and text sources of the runtime.
// Not part of the library's interface.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "kip/runtime/object.h"

namespace kip::streams {

// The failure code of a C library or system error number: 2 not found (also
// a path too long to exist), 5 access denied, -108 anything else.
int16_t FailureForErrno(int err);
[[noreturn]] void RaiseErrno(int err);

// printf formatting with '.' as the decimal point whatever the process
// locale.  Raises -108 when memory runs out.
std::string FormatC(const char* format, va_list args);
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A name kept as the indexed bytes of an object (element size 1), with a
// terminating zero.
std::string ElementText(const ObjectRec* obj);
void SetElementText(Obj obj, std::string_view text);

// The absolute, lexically normalised form of a path (no file system access
// beyond the current folder).
std::string FullPathOf(const std::string& path);

// A stream that reads as a memory stream does: its bytes from the position
// on (false for any other stream), and a move of its position.
bool HeapBytesInPlace(Obj s, const uint8_t** bytes, int32_t* count);
void HeapSkipInPlace(Obj s, int32_t n);

// Installers of the parts of the stream family, called by
// InstallStreamClasses in class order.
void InstallFileClasses();
void InstallFilterClasses();
void InstallHeapStream();
void InstallPSLex();

}  // namespace kip::streams
