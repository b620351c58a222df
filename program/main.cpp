// Kipwriter's entry point: the shell, with the program's class set-up
// (document windows, commands, format dialogs, font-file classes).
#include "kip/app/shell.h"
#include "kip/runtime/allocator.h"
#include "program_setup.h"

int main(int argc, char** argv) {
  kip::RestartWithHugePageHeap();
  kip::TuneAllocator();
  kip::RegisterKipwriterInitializers();
  return kip::RunKipwriter(argc, argv);
}
