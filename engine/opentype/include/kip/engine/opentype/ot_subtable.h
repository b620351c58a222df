// The one interface of every lookup subtable kind.
//
// OT_LOOKUP_SUBTABLE has thirteen virtual operations, in this order:
// destructor, Read, Reserved, WriteFeatureText, WriteVoltText,
// ApplySubstitution, ApplyPositioning, CollectInputGlyphs,
// GetSequenceCounts, RegisterClasses, MarkClassUse, GenerateNames, Resolve.
// Read, Reserved, WriteFeatureText and Resolve have no base behaviour; the
// others default to doing nothing (ApplySubstitution answers 0,
// GetSequenceCounts answers one glyph in, one out).
//
// Which kind serves a (table kind, lookup type) pair is fixed by
// SubtableKindFor; OT_DATA::NewSubtable makes the object (a kind whose
// class is not built yet throws kErrNotAvailable rather than being dropped).
#pragma once

#include <cstdint>
#include <string>

#include "kip/engine/opentype/ot_buffer.h"

namespace eng {

class FONT;
class OT_COVERAGE;
class OT_DATA;
struct OT_POSRECORD;

// Feature-file and VOLT text is appended to a string.
using OT_TEXT = std::string;
using OT_PROGRESS = void (*)(int, int);

class OT_LOOKUP_SUBTABLE : public OT_OBJECT {
 public:
  OT_LOOKUP_SUBTABLE() = default;
  ~OT_LOOKUP_SUBTABLE() override;

  // Fills an empty subtable from the table at offset; glyph references are
  // resolved against the font at once.
  virtual void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) = 0;
  virtual void Reserved() = 0;
  virtual void WriteFeatureText(OT_TEXT& out, OT_DATA& data) = 0;
  virtual void WriteVoltText(OT_TEXT& out, OT_DATA& data, FONT* font);
  // Glyphs produced at *position of the input run, 0 when not applied.
  virtual int ApplySubstitution(const OT_COVERAGE& input, OT_COVERAGE& output, OT_DATA& data, int* position);
  virtual void ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, int limit, OT_DATA& data,
                                int* position);
  virtual void CollectInputGlyphs(OT_COVERAGE& out);
  virtual void GetSequenceCounts(int* consumed, int* produced);
  virtual void RegisterClasses(OT_DATA& data);
  virtual void MarkClassUse(OT_DATA& data, int feature);
  virtual void GenerateNames(OT_DATA& data, OT_TAG feature, FONT* font, OT_PROGRESS progress);
  virtual void Resolve(FONT* font) = 0;

  uint16_t format = 0;         // PosFormat of single and pair positioning, else 0
  int32_t commentedOut = 0;    // set by the feature writer around one subtable
};

// The subtable kinds of the layout model.
enum class SubtableKind : int {
  kNone = 0,
  kLspSingle,          // GPOS 1
  kLspPair,            // GPOS 2
  kLspCursive,         // GPOS 3
  kLspMarkToBase,      // GPOS 4
  kLssSingle,          // GSUB 1
  kLssMultiple,        // GSUB 2
  kLssAlternate,       // GSUB 3
  kLssLigature,        // GSUB 4
  kLssContext,         // GSUB 5
  kLssChainedContext,  // GSUB 6
};

// Table kind 1 is GPOS, any other GSUB.  Pairs that are not kept
// (mark-to-ligature, mark-to-mark, contextual positioning, reverse
// chaining, and any other type) answer kNone.
SubtableKind SubtableKindFor(int tableKind, int lookupType);

// The letter of a lookup type in a lookup's label ('U' for types outside
// the table).
char LookupLetter(int tableKind, int lookupType);
// The label "%c%.3d" of the lookup numbered `number` (1-based, global),
// cut to the tag's four characters.
OT_TAG LookupLabel(int tableKind, int lookupType, int number);

}  // namespace eng
