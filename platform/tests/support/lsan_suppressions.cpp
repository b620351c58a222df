// Fontconfig keeps what it allocates while parsing its configuration for
// the life of the process (Qt's font matching loads it once; text measured
// or drawn with QFont reaches it); the leak checker is told so, and nothing
// else of ours is hidden.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
