// The autohinter: the service that finds the stems of a character's outline.
//
// The model asks it for one character at a time (AutohintCharacter) and
// turns the stems it reports into hint records.  The font engine installs
// the real one later; making hints for a whole font one character at a time
// through a separate process would be far too slow, so FontUpdateAllHints
// first announces every character it is about to visit (Prepare) and an
// implementation computes them in one batch and answers from its results.
// Until one is installed, no stems are found and AutohintCharacter answers
// false.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

struct AutohintStem {
  bool vertical = false;  // a vertical stem: position and width along x
  int32_t position = 0;   // whole user units
  int32_t width = 0;      // whole user units
};

// A character whose outline is larger than the autohinter takes: it finds
// no stems for it.
struct AutohintRefusal {
  int32_t nodes = 0;  // the outline's nodes; 0 when nothing was refused
  int32_t limit = 0;  // the most nodes the autohinter takes
};

class Autohinter {
 public:
  virtual ~Autohinter() = default;
  // The characters FontUpdateAllHints is about to make hints for (all of
  // one font).  Nothing is required; a batching implementation starts here.
  virtual void Prepare(Obj font, std::span<const Obj> characters) {
    (void)font;
    (void)characters;
  }
  // Called once the walk is over (also after a failure).
  virtual void Finish() {}
  // The stems of one character, appended to stems; false when the
  // autohinter failed (stems reported before the failure still count).
  // An outline too large for it is left, said in *refusal (when given).
  virtual bool FindStems(Obj character, std::vector<AutohintStem>* stems, AutohintRefusal* refusal) = 0;
};

// Installs an autohinter (null restores the default that finds nothing);
// answers the previous one.  The caller keeps ownership.
Autohinter* SetAutohinter(Autohinter* autohinter);
Autohinter& CurrentAutohinter();

// Sets up the transfer on hints (option word 0x2210F, lists 1 and 0
// created), asks the autohinter for the character's stems and appends each
// (AppendHint): a vertical stem p, w as {0x0002, p, p + w} to list 0, a
// horizontal one with 0x0004 to list 1, converted from the user em with the
// em scaling in force.  Failures inside the autohinter answer false; an
// outline too large for it answers false with *refusal filled (when given).
bool AutohintCharacter(Obj character, Obj hints, AutohintRefusal* refusal = nullptr);

// The most common stem widths of the font's hints, whole user units, most
// common first: horizontal[0..5] from lists 1, vertical[0..5] from lists 0;
// unused places 0.  Equal counts keep the smaller width first.
void CommonStemWidths(Obj font, int32_t horizontal[6], int32_t vertical[6]);

}  // namespace kip
