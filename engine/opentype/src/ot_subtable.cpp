/*
 * Gives layout subtables their do-nothing defaults, so a kind overrides just what it supports, and
 * maps a table kind and lookup type to a subtable kind, a letter and a label.
 */
#include "kip/engine/opentype/ot_subtable.h"

#include <cstdio>

namespace eng {

OT_LOOKUP_SUBTABLE::~OT_LOOKUP_SUBTABLE() = default;

void OT_LOOKUP_SUBTABLE::WriteVoltText(OT_TEXT&, OT_DATA&, FONT*) {}
// Returns 0 and leaves the output coverage and the int untouched.
int OT_LOOKUP_SUBTABLE::ApplySubstitution(const OT_COVERAGE&, OT_COVERAGE&, OT_DATA&, int*) { return 0; }
void OT_LOOKUP_SUBTABLE::ApplyPositioning(const OT_COVERAGE&, OT_POSRECORD*, int, OT_DATA&, int*) {}
void OT_LOOKUP_SUBTABLE::CollectInputGlyphs(OT_COVERAGE&) {}
// One glyph in, one out unless overridden; both pointers are written unchecked, so neither may be
// null.
void OT_LOOKUP_SUBTABLE::GetSequenceCounts(int* consumed, int* produced) {
  *consumed = 1;
  *produced = 1;
}
void OT_LOOKUP_SUBTABLE::RegisterClasses(OT_DATA&) {}
void OT_LOOKUP_SUBTABLE::MarkClassUse(OT_DATA&, int) {}
void OT_LOOKUP_SUBTABLE::GenerateNames(OT_DATA&, OT_TAG, FONT*, OT_PROGRESS) {}

// Any tableKind other than 1 is read as GSUB. NotKeptLines reports lookups that get kNone here,
// such as GPOS type 6.
SubtableKind SubtableKindFor(int tableKind, int lookupType) {
  if (tableKind == 1) {
    switch (lookupType) {
      case 1: return SubtableKind::kLspSingle;
      case 2: return SubtableKind::kLspPair;
      case 3: return SubtableKind::kLspCursive;
      case 4: return SubtableKind::kLspMarkToBase;
      default: return SubtableKind::kNone;
    }
  }
  switch (lookupType) {
    case 1: return SubtableKind::kLssSingle;
    case 2: return SubtableKind::kLssMultiple;
    case 3: return SubtableKind::kLssAlternate;
    case 4: return SubtableKind::kLssLigature;
    case 5: return SubtableKind::kLssContext;
    case 6: return SubtableKind::kLssChainedContext;
    default: return SubtableKind::kNone;
  }
}

char LookupLetter(int tableKind, int lookupType) {
  static constexpr char kGpos[] = "spcblmtxUU";  // types 1 .. 10
  static constexpr char kGsub[] = "smaltxUUU";   // types 1 .. 9
  // The range test guards the index: type 0 or 11 gives 'U'.
  if (tableKind == 1) return lookupType >= 1 && lookupType <= 10 ? kGpos[lookupType - 1] : 'U';
  return lookupType >= 1 && lookupType <= 9 ? kGsub[lookupType - 1] : 'U';
}

OT_TAG LookupLabel(int tableKind, int lookupType, int number) {
  char text[16];
  // GSUB type 4, number 7 gives "l007"; numbers from 1000 up lengthen the label.
  std::snprintf(text, sizeof text, "%c%.3d", LookupLetter(tableKind, lookupType), number);
  return OT_TAG(text);
}

}  // namespace eng
