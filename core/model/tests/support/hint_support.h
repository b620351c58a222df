// Test support for hints and TrueType programs: the stem hints of a Type 1
// font (t1disasm through t1_hints.py) put into the characters of a model,
// and the CVT the TrueType writer would build from a font's zones and
// statistics.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kip/model/glyph_forms.h"
#include "kip/runtime/object.h"

namespace kip::testing {

struct Type1Stem {
  char kind;  // 'h' or 'v'
  double e1, e2;
};
struct Type1Hints {
  std::vector<double> blueValues, otherBlues;
  double stdHW = 0, stdVW = 0;
  std::map<std::string, std::vector<Type1Stem>> glyphs;
};
// Runs t1_hints.py with the given t1disasm on a Type 1 font.
bool ReadType1Hints(const std::string& t1disasm, const std::string& font, Type1Hints* out, std::string* error);

// Gives the character a CharHint of state 0x0002 with the stems (font
// units, converted with the current em pair) appended to its vertical and
// horizontal stem lists, conflicts marked.  Answers the CharHint.
Obj PutType1Hints(Obj character, const std::vector<Type1Stem>& stems);

// The CVT groups of the TrueType writer, in user units: bottom and top zone
// middles, vertical and horizontal stem widths ("UserStemSnapV"/"H", else
// the two most frequent of statistics 0 and 1), diagonal widths (type 4, at
// most 4) and serif widths (types 2 and 3, at most 2 each).
void BuildTestCvt(Obj font, TrueTypeState* state);

}  // namespace kip::testing
