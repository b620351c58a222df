// Class set-up: the ordered table of initialisers that start-up runs once
// before any object is made.  Owners register theirs under their class
// index (start-up steps before the classes take negative numbers, steps
// after them 1000 and up); InitClasses runs them in that order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

using ClassInitializer = void (*)();
// A name registers once; ties keep registration order.
void RegisterClassInitializer(int order, const char* name, ClassInitializer fn);
// Runs every registered initialiser that has not run yet, in order; answers
// their names in the order run.  A failure ends the run and is raised to the
// caller (the failed initialiser runs again on the next call).
std::vector<std::string> InitClasses();

// The classes whose initialisers start-up calls, in calling order.
struct ClassSetUpEntry {
  int cls;
  const char* name;
};
const std::vector<ClassSetUpEntry>& ClassSetUpOrder();
// The entries of that list with no registered initialiser (their owners
// are not built yet).
std::vector<std::string> UnregisteredClassInitializers();

// Registers the initialisers whose owners exist in the program, the
// shell's own (fact names, view labels, the port table) included.
void RegisterStartupInitializers();

// ---- what the shell's own initialisers make ----

// The fact names made at start-up, in making order ("CmdMDictPut" twice);
// each an interned name kept for the whole run.
const std::vector<const char*>& FactNameTexts();
// The interned fact name of a text (null before set-up or for another text).
Obj FactNameObject(std::string_view text);
bool FactsExist();

// A localized label of a view class, by key ("Text:", "LOW", ...): empty
// before set-up or for a key the class does not use.
std::string_view ViewLabel(int cls, std::string_view key);
// The outline view's keyboard toggles ("oOtTgGhHbB" localized).
std::string_view OutlineViewKeys();
// The localized base name of new documents.
std::string_view UntitledBaseName();

// The progress window's message for a document command (its localized key;
// "One moment please..." for a command not listed).
std::string_view CommandProgressKey(int command);
void ShowCommandProgressText(int command);

}  // namespace kip
