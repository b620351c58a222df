// The last steps of reading a PostScript font, shared by the Type 1 and CFF
// readers: the masters' names, the zone lists, and the stem snap lists with
// the TrueType stems made from them.
#pragma once

#include "kip/engine/font/font.h"

namespace eng {

struct StemSnapOptions {
  bool horizontal = true;
  bool standardSeen = false;  // StdHW / StdVW was in the Private dictionary
  bool dropRepeats = false;   // equal entries (in every master) kept once
  const char* stemName = "y: %d";  // name of each TrueType stem
};

// Each master's four zone lists (family blues and other blues, blue values,
// other blues) sorted.
void SortZoneLists(FONT& f, int masters);

// The snap list sorted (and, with dropRepeats, without repeats), the standard
// stem put first once (a full list gives up its largest entry), and the
// font's TrueType stems of that direction made from the list.
void FinishStemSnaps(FONT& f, int masters, int em, const StemSnapOptions& options);

// One master is "Untitled"; several are named from the design and numbered
// from 1.
void NameMasters(FONT& f, int masters);

}  // namespace eng
