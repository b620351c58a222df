// What the kipwriter program adds to the shell's start-up: the document
// windows, the application's commands, the format dialogs and the
// font-file classes (opening through the engine, the open runner, the
// window that comes forward for a file already open, the open prompt).
// Compiled into the program and into the tests that run the program.
#pragma once

namespace kip {

// Registers every class initialiser of the program with the class set-up
// (RunKipwriter runs them).  Call once, before RunKipwriter.
void RegisterKipwriterInitializers();

// The font-file classes' start-up ("FontRW" of the class set-up).
void InstallKipwriterFontFiles();

}  // namespace kip
