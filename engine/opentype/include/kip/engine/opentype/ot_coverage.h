// Glyph references, coverages, class definitions and value records.
//
// A layout object holds each glyph as an OT_GLYPHREF: its index in the
// engine FONT, its name (so the layout can be written by glyph name and
// compared after the glyph order changes), the name's entry in the global
// name table and its GDEF glyph class.  Lists of references are coverages;
// a class definition adds a class value per reference; OT_VALUE is a GPOS
// ValueRecord.
//
// Reading Coverage and ClassDef tables is bounded: ranges are clamped to the
// font's glyph count (65,536 without a font) and one table yields at most
// kMaxReferences references; more is malformed input (kErrRange).  ClassDef
// format 1 stops at glyph 65,535 instead of wrapping.  Formats other than 1
// and 2 throw kErrFormat (-101); reads past the table throw -100.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "kip/engine/dynarray.h"
#include "kip/engine/opentype/ot_buffer.h"

namespace eng {

class FONT;

class NAMETABLE;

struct OT_GLYPHREF {
  static constexpr int kNameBytes = 64;

  int16_t nameIndex = -1;      // entry in the font's name table, -1 when none
  uint16_t glyphIndex = 0xFFFF;  // index in the font; 0xFFFF names no glyph
  char name[kNameBytes] = {};
  uint16_t glyphClass = 0;     // GDEF class: 0 none, 1 base, 2 ligature, 3 mark, 4 component

  OT_GLYPHREF() = default;
  // An empty reference resolved against the font.
  OT_GLYPHREF(FONT* font, int glyph) { Resolve(font, glyph); }
  explicit OT_GLYPHREF(const char* glyphName) { SetName(glyphName); }

  // Copies the name (its first 63 characters when longer) and looks it up
  // in table (none: no entry; references then compare by name text).
  // Null does nothing; the glyph index stays.
  void SetName(const char* text, const NAMETABLE* table = nullptr);
  // Glyph index and name-table index -1, empty name; the class stays.
  void Clear();
  // Makes the reference name glyph `glyph` of the font; a glyph without a
  // usable name is given one in the font first (see ot_coverage.cpp).
  void Resolve(FONT* font, int glyph);
  bool NameEquals(const char* text) const;
  // Both in the name table: equal entries; else equal name texts.
  bool operator==(const OT_GLYPHREF& other) const;
  bool operator!=(const OT_GLYPHREF& other) const { return !(*this == other); }
  // The reference's glyph in the font, by name-table entry (codes: one
  // entry per glyph, may be null) or by name; -1 when none.
  int FindInFont(const FONT* font, const int16_t* codes);
};

// Resolves references to the glyphs of one font that come up again and
// again (a pair lookup names the same glyphs in thousands of records).  A
// glyph whose own name makes its reference leaves the font as it is, so its
// reference is remembered and copied the next time; a glyph that is given a
// name is resolved each time.
class OT_GLYPHREF_MEMO {
 public:
  explicit OT_GLYPHREF_MEMO(FONT* font) : font_(font) {}
  // As ref->Resolve(font, glyph).
  void Resolve(OT_GLYPHREF* ref, int glyph);

 private:
  FONT* font_;
  std::unordered_map<int, OT_GLYPHREF> known_;
};

class OT_COVERAGE : public OT_OBJECT {
 public:
  // One Coverage or ClassDef table yields at most this many references.
  static constexpr int kMaxReferences = 65536;

  OT_COVERAGE() { glyphs.Default() = OT_GLYPHREF(); }
  // References by name from a text split at blanks, commas, tabs and LF.
  explicit OT_COVERAGE(const char* text);
  // Copies glyphs, class index and group index; never the name.
  OT_COVERAGE(const OT_COVERAGE& other);
  OT_COVERAGE& operator=(const OT_COVERAGE& other);

  int Count() const { return glyphs.Count(); }
  // Reference i; the empty reference for any index outside the list (the
  // list never grows by reading).
  const OT_GLYPHREF& At(int i) const { return *glyphs.At(i); }
  const char* NameAt(int i) const { return At(i).name; }
  void Append(const OT_GLYPHREF& ref) { glyphs.Append(&ref); }
  void Remove(int i) { glyphs.Delete(i); }
  int Find(const OT_GLYPHREF& ref) const;
  int FindGlyph(int glyph) const;
  // 1 when references 0 .. count - 1 equal run[position ...].
  int MatchesRunAt(const OT_COVERAGE& run, int position, int count) const;
  int SameGlyphs(const OT_COVERAGE& other) const;

  // The joining position of run glyph i (1 initial, 2 final, 4 medial,
  // 8 isolated; 0 outside the run or for the separator glyph).  Glyphs of
  // class 2, 3 and 4 are passed over when looking for neighbours.
  int JoiningForm(int i, int separator) const;

  // Appends the glyphs of the Coverage table at offset.
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font);
  // Resolves every reference again by its own glyph index.
  void Resolve(FONT* font);
  void Resolve(OT_GLYPHREF_MEMO& memo);

  DYNARRAY<OT_GLYPHREF> glyphs;
  int32_t classIndex = -1;  // named class standing for this coverage, -1 none
  int32_t groupIndex = -1;  // group of the VOLT writer
};

class OT_CLASSDEFINITION : public OT_OBJECT {
 public:
  OT_CLASSDEFINITION() { glyphs.Default() = OT_GLYPHREF(); }
  int Count() const { return glyphs.Count(); }
  // Appends the glyphs and classes of the ClassDef table at offset.
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font);
  // Appends every glyph of class value to coverage, in list order; answers
  // how many.
  int CollectClass(OT_COVERAGE* coverage, int value) const;
  int MaxClass() const;
  int DistinctClassCount() const;
  void Resolve(FONT* font);

  DYNARRAY<OT_GLYPHREF> glyphs;
  DYNARRAY<uint16_t> classes;

 private:
  void Add(FONT* font, int glyph, uint16_t value);
};

// A GPOS ValueRecord: twelve signed values in the order of the ValueFormat
// bits 0x0001 .. 0x0800.  Device and id fields keep the raw offsets.
struct OT_VALUE {
  enum Field {
    kXPlacement, kYPlacement, kXAdvance, kYAdvance,
    kXPlaDevice, kYPlaDevice, kXAdvDevice, kYAdvDevice,
    kXIdPlacement, kYIdPlacement, kXIdAdvance, kYIdAdvance,
    kFieldCount
  };
  int16_t values[kFieldCount] = {};

  // Zeroes every value, seeks to position (NO_SEEK: stays) and reads one
  // value per set bit of format 0x0001 .. 0x0800; higher bits read nothing.
  void Read(OT_BUFFER& buffer, uint32_t position, uint32_t format);
  bool IsEmpty() const {
    return values[kXPlacement] == 0 && values[kYPlacement] == 0 && values[kXAdvance] == 0 &&
           values[kYAdvance] == 0;
  }
  void ClearValues() { *this = OT_VALUE(); }
  void CopyFrom(const OT_VALUE& other) { *this = other; }
  // The byte size of a record of that format (2 per set bit 0x0001..0x0800).
  static uint32_t Size(uint32_t format);
};

}  // namespace eng
