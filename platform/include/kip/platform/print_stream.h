// The print stream: the stream class (PrStream, class 136) through which
// PostScript output goes straight to the open print job.
//
// Opening and closing it do nothing; writing hands the bytes to
// PrintStreamPassBytes, which passes them to the printer.  The printing
// module installs the pass-through when it opens a job
// (SetPrintPassThroughRoutine); until then nothing can be sent and a write
// takes no bytes (the count comes back 0, so a caller that checks its
// count fails instead of losing the output silently).  Every other stream
// selector is MStream's.
#pragma once

#include <cstdint>

namespace kip {

struct ObjectRec;

// Sends bytes to the printer as raw data; *count in: the bytes offered,
// out: the bytes taken.
using PrintPassThroughRoutine = void (*)(const void* bytes, int32_t* count);
// Installs the pass-through (null restores the default, which takes
// nothing); answers the previous one.
PrintPassThroughRoutine SetPrintPassThroughRoutine(PrintPassThroughRoutine routine);
void PrintStreamPassBytes(const void* bytes, int32_t* count);

// Installs the methods of PrStream (once; the stream classes first).
void InstallPrintStreamClass();

}  // namespace kip
