// The print stream and its pass-through to the print job.
#include "kip/platform/print_stream.h"

#include <mutex>

#include "kip/runtime/object.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// Hands the bytes written to a print stream to a replaceable pass-through routine; the default
// takes nothing and reports 0. InstallPrintStreamClass binds the stream methods, and PrWrite goes
// through PrintStreamPassBytes to the current routine, with count returning how many bytes were
// taken.
void NothingPassesThrough(const void*, int32_t* count) {
  if (count) *count = 0;
}

PrintPassThroughRoutine gPassThrough = &NothingPassesThrough;

intptr_t PrOpen(Obj, int32_t) { return 0; }
void PrClose(Obj) {}
void PrWrite(Obj, int32_t* count, const void* data) {
  if (!count) return;
  if (*count <= 0 || !data) {
    *count = 0;
    return;
  }
  PrintStreamPassBytes(data, count);
}

}  // namespace

PrintPassThroughRoutine SetPrintPassThroughRoutine(PrintPassThroughRoutine routine) {
  const PrintPassThroughRoutine previous = gPassThrough;
  gPassThrough = routine ? routine : &NothingPassesThrough;
  // The default is reported as null, so handing the result back later restores it.
  return previous == &NothingPassesThrough ? nullptr : previous;
}

void PrintStreamPassBytes(const void* bytes, int32_t* count) {
  if (!count) return;
  // Saved first, because the routine overwrites count with its own result.
  const int32_t offered = *count;
  gPassThrough(bytes, count);
  // A routine never takes more than it was given.
  if (*count < 0) *count = 0;
  if (*count > offered) *count = offered;
}

void InstallPrintStreamClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallStreamClasses();
    SetMethod<sel::MStreamOpen_t>(kClass_PrStream, &PrOpen);
    SetMethod<sel::MStreamClose_t>(kClass_PrStream, &PrClose);
    SetMethod<sel::MStreamWrite_t>(kClass_PrStream, &PrWrite);
  });
}

}  // namespace kip
