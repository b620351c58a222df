// Kipwriter's entry point: the shell, with the document windows registered
// for its class set-up.
#include "kip/app/shell.h"
#include "kip/views/font_window.h"

int main(int argc, char** argv) {
  kip::RegisterFontWindowInitializers();
  return kip::RunKipwriter(argc, argv);
}
