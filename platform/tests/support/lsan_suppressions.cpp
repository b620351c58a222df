// fontconfig keeps its configuration for the life of the process; text
// measured or drawn with QFont reaches it, and the sanitizer would report
// that cache at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
