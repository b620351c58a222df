// Glyph classes of a FONT: the records the class operations exchange.
//
// A class is a text "name: glyph glyph' glyph" in FONT::classes; the glyph
// written with an apostrophe is the class's key glyph.  Names beginning with
// "_" are kerning classes, with "." metrics classes.  Kerning is stored on
// key glyphs only; a pair stored on a key applies to every member of its
// class (FONT::FlattenKerning expands it into plain glyph pairs).
#pragma once

#include <cstdint>

namespace eng {

// One flattened kerning pair (76 bytes): left and right glyph indices, a
// value per master (only the master count's first entries mean anything)
// and the sequence number that decides which of two equal pairs survives.
struct FLATKERNPAIR {
  int32_t left = 0;
  int32_t right = 0;
  int32_t values[16] = {};
  int32_t order = 0;
};
static_assert(sizeof(FLATKERNPAIR) == 76);

// FlattenKerning flags.
enum FlattenFlags : int {
  kFlattenUnicodeFilter = 0x02,  // keep pairs whose glyphs both have a listed Unicode value
  kFlattenLimit = 0x10,          // keep the maxPairs largest pairs
};

// Per-class settings of a kerning class (classFlagsB).
struct KERNCLASSREC {
  int32_t left = 0;       // kerns on the left side
  int32_t right = 0;      // kerns on the right side
  int32_t value = 0;      // 16-bit value kept with the class
  int32_t keyGlyph = -1;  // filled by the operations that look the key up
};

// Per-class settings of a metrics class (classFlagsA).
struct METRICSCLASSREC {
  int32_t left = 0;
  int32_t right = 0;
  int32_t width = 0;
  int32_t value = 0;
  int32_t value2 = 0;
  int32_t mode = 0;
  int32_t fromAssistance = 0;
  int32_t keyGlyph = -1;
};

// ClassMembershipFlags bits.
enum ClassMembership : uint8_t {
  kMemberOfLeft = 0x01,
  kMemberOfRight = 0x02,
  kKeyOfLeft = 0x04,
  kKeyOfRight = 0x08,
};

}  // namespace eng
