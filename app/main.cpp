// Kipwriter's entry point.
#include "kip/app/shell.h"

int main(int argc, char** argv) { return kip::RunKipwriter(argc, argv); }
