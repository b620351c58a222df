// Kipwriter's entry point: the shell, with the document windows and the
// format dialogs registered for its class set-up.
#include "kip/app/shell.h"
#include "kip/dialogs/format_dialogs.h"
#include "kip/tools/tools.h"
#include "kip/views/app_commands.h"
#include "kip/views/font_window.h"

int main(int argc, char** argv) {
  kip::RegisterFontWindowInitializers();
  kip::RegisterAppCommandInitializers();
  kip::RegisterFormatDialogInitializers();
  kip::RegisterToolInitializers();
  return kip::RunKipwriter(argc, argv);
}
