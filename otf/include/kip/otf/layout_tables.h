// 'GSUB' and 'GPOS': script, feature and lookup lists, coverage and class
// definitions, GPOS pair adjustment (lookup type 2) and GSUB ligature
// substitution (lookup type 4).
//
// Reading takes hostile bytes: every offset and count is checked against
// the table (class1Count × class2Count included), extension lookups are
// followed one level (an extension pointing at an extension is refused),
// unknown coverage and class formats refuse their subtable.  A table read
// is written back as read (its bytes); a table built here (AddDefaultScript,
// AddKerningFeature, AddLigatureFeature, or a read table extended with
// them) is laid out afresh, the lookups read keeping their subtables as
// read (see Lookup::read): coverages
// ascending and unique, pairs sorted, subtables split before an offset
// inside one passes 0xFFFF, and a lookup that outgrows 16-bit offsets is
// written as an extension lookup.  Offsets are never truncated: a table
// that cannot be laid out fails Write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/otf/font_table.h"
#include "kip/otf/kern_table.h"

namespace otf {

struct ValueRecord {
  int16_t xPlacement = 0, yPlacement = 0, xAdvance = 0, yAdvance = 0;
  uint16_t devices[4] = {};
};

// Glyphs in coverage-index order.
struct Coverage {
  std::vector<uint16_t> glyphs;

  // The coverage index of the glyph, -1 when it is not covered.
  int FindGlyph(uint16_t glyph) const;
  // The glyph's coverage index; a glyph not yet covered is inserted in
  // ascending place (a coverage built only through here stays ascending
  // and unique), which moves the indices after it up by one.
  int AddGlyph(uint16_t glyph);
  // The glyph at the coverage index, 0 past the end.
  uint16_t GlyphAt(uint32_t index) const { return index < glyphs.size() ? glyphs[index] : 0; }
  uint16_t GlyphCount() const { return static_cast<uint16_t>(glyphs.size()); }
};

// Ranges {start, end, class}, in the order read (a format-1 table as
// ranges of one glyph).  Glyphs not listed have class 0.
struct ClassDef {
  std::vector<std::array<uint16_t, 3>> ranges;
  uint16_t ClassOf(uint16_t glyph) const;
  // The glyphs listed with the class, ascending within each range.
  std::vector<uint16_t> ListGlyphs(uint16_t cls) const;
  // How many glyphs are listed with the class.
  uint32_t GlyphsInClass(uint16_t cls) const;
};

struct PairValue {
  uint16_t second = 0;
  ValueRecord value1, value2;
};

struct PairPosSubtable {
  uint16_t format = 1;
  uint16_t valueFormat1 = 0x0004, valueFormat2 = 0;
  Coverage coverage;
  std::vector<std::vector<PairValue>> pairSets;  // format 1, by coverage index
  ClassDef classDef1, classDef2;                 // format 2
  uint16_t class1Count = 0, class2Count = 0;
  std::vector<std::pair<ValueRecord, ValueRecord>> classRecords;  // class1 outermost
  // value1.xAdvance minus value2.xAdvance (each when its format has it).
  int16_t KernValue(const ValueRecord& v1, const ValueRecord& v2) const;
};

struct Ligature {
  uint16_t glyph = 0;
  std::vector<uint16_t> components;  // after the first
};

struct LigatureSubtable {
  Coverage coverage;
  std::vector<std::vector<Ligature>> sets;  // by coverage index

  // Adds the ligature (components, first included) to the set of its first
  // component, coverage kept ascending and longer component lists before
  // shorter ones within a set.  False, nothing added, for fewer than two
  // components; a ligature already there with those components keeps its
  // glyph (true).
  bool AddLigature(uint16_t ligatureGlyph, const std::vector<uint16_t>& components);
  // AddLigature for each entry; false, nothing added, when the two lists
  // differ in length, are empty or an entry is refused.
  bool AddLigatures(const std::vector<uint16_t>& ligatureGlyphs,
                    const std::vector<std::vector<uint16_t>>& componentLists);
};
using LigatureSubstSubtable = LigatureSubtable;

struct Lookup {
  uint16_t type = 0, flag = 0;
  uint16_t markFilteringSet = 0;  // with flag 0x0010
  std::vector<PairPosSubtable> pairs;     // GPOS type 2
  std::vector<LigatureSubtable> ligatures;  // GSUB type 4
  // A lookup read from a font: where its subtables start in the bytes read
  // (extensions followed).  When the table is laid out afresh they are
  // written as read, every type and format, through extension subtables
  // into a copy of those bytes; building calls leave such a lookup alone.
  bool read = false;
  std::vector<uint32_t> readSubtables;
};

struct LangSys {
  uint32_t tag = 0;
  uint16_t required = 0xFFFF;
  std::vector<uint16_t> features;
};

struct Script {
  uint32_t tag = 0;
  bool hasDefault = true;
  LangSys defaultLangSys;
  std::vector<LangSys> langSys;
  // The language system AddFeatureIndex fills in GPOS: -2 none, -1 the
  // default one, else an index into langSys.
  int currentLangSys = -2;
};

struct Feature {
  uint32_t tag = 0;
  std::vector<uint16_t> lookups;
  // The feature's parameters ('size', 'ssXX', 'cvXX') as read, written back
  // after its lookup indices; empty when it has none.
  std::vector<uint8_t> params;
};

// One ligature to build: its glyph and its components, first included.
struct LigatureRecord {
  uint16_t glyph = 0;
  std::vector<uint16_t> components;
};

class LayoutTable : public FontTable {
 public:
  explicit LayoutTable(uint32_t tag);

  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  // A table of its own: 'DFLT' with an empty default language system (in
  // GPOS also selected as the current language system).
  void AddDefaultScript();
  int FindScript(uint32_t tag) const;

  // Building, one step at a time (AddKerningFeature and AddLigatureFeature
  // do all of it).  Each marks the table as built: it is then laid out
  // afresh on writing.
  // Adds the script (an empty default language system) unless the tag is
  // there, and makes it current.
  void AddScript(uint32_t tag);
  // Makes the script current; false for an index out of range.
  bool SelectScript(int index);
  int CurrentScript() const { return currentScript_; }
  // In the current script, finds or makes the language system with the tag
  // ('dflt': the default one) and makes it current; false without a
  // current script.
  bool SelectLangSys(uint32_t tag);
  // Appends the feature index to the current script's current language
  // system (GSUB: always its default one); false when there is none or the
  // feature does not exist.
  bool AddFeatureIndex(uint16_t featureIndex);
  // Appends a feature with the tag (even when one has it); its index.
  int AddFeature(uint32_t tag);
  // Appends the lookup index to the feature; false for a feature or lookup
  // out of range.
  bool AddLookupIndex(uint16_t featureIndex, uint16_t lookupIndex);
  // Appends a lookup (GPOS type 2 with one empty pair subtable, any other
  // without subtables); its index, -1 when 65,535 lookups are there.
  int AddLookup(uint16_t type, uint16_t flag);

  // Glyphs at or past this count are dropped from coverages and classes
  // read (65,536 when not set).
  void SetGlyphCount(uint32_t count) { glyphCount_ = count; }

  const std::vector<Script>& Scripts() const { return scripts_; }
  const std::vector<Feature>& Features() const { return features_; }
  const std::vector<Lookup>& Lookups() const { return lookups_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // The bytes as laid out for writing (a read table: as read); empty and
  // false when they cannot be laid out.
  bool Serialise(std::vector<uint8_t>& out) const;

 protected:
  // The lookup indices of every feature with the tag, each once, in the
  // order first reached.
  std::vector<uint16_t> LookupsOfFeature(uint32_t tag) const;
  // Adds a feature with one new lookup to the default language system of
  // the current script; the lookup's index.
  uint16_t AddFeatureWithLookup(uint32_t featureTag, uint16_t lookupType);

  uint16_t modelledType_;
  uint32_t version_ = 0x00010000;
  std::vector<Script> scripts_;
  std::vector<Feature> features_;
  std::vector<Lookup> lookups_;
  int currentScript_ = -1;
  std::vector<uint8_t> readBytes_;
  bool built_ = false;  // changed since reading: laid out afresh
  uint32_t glyphCount_ = 65536;
  std::vector<std::string> warnings_;
};

class GPOSTable : public LayoutTable {
 public:
  GPOSTable() : LayoutTable(TagOf("GPOS")) {}
  static FontTable* Create(uint32_t tag);

  // A 'kern' feature over the pairs: sorted by (left, right), a repeated
  // pair keeping its first value, format-1 subtables split before 0xFFFF.
  void AddKerningFeature(const KernPair* pairs, uint32_t count);
  // The pairs of the 'kern' feature's pair-adjustment lookups (each lookup
  // once however many 'kern' features list it), as a shaper applies them:
  // format 1 every record, zero values included; format 2 every glyph pair
  // of each class pair with a non-zero value (first classes from the
  // coverage, a coverage glyph not listed being class 0; second classes
  // only as listed).  Within one lookup a pair comes only from the first
  // subtable that decides it: a format-1 subtable that lists it, or a
  // format-2 subtable that covers its first glyph (class 0 included);
  // later subtables never reach it.
  std::vector<KernPair> KerningPairs() const;
  // The class pairs of format-2 subtables (non-zero value, both classes
  // non-empty), without the first glyphs an earlier format-2 subtable of
  // the lookup covers.
  std::vector<ClassPairRecord> KerningClassPairs() const;
  int CountKerningPairs() const { return static_cast<int>(KerningPairs().size()); }
  int CountKerningClassPairs() const { return static_cast<int>(KerningClassPairs().size()); }
  // The same into a caller's array of CountKerningPairs() (and
  // CountKerningClassPairs()) elements; the number written.
  int GetKerningPairs(KernPair* out) const;
  int GetKerningClassPairs(ClassPairRecord* out) const;
  // Adds one pair (xAdvance value) to the first subtable of a pair lookup
  // made by AddLookup, first glyphs and each set's second glyphs kept
  // ascending; a pair already there keeps its first value.  Nothing happens
  // for any other lookup.  One subtable has 16-bit offsets: a lookup
  // filled past them fails Write (AddKerningFeature splits instead).
  void AddPair(uint16_t lookupIndex, uint16_t first, uint16_t second, int16_t value);
};

class GSUBTable : public LayoutTable {
 public:
  GSUBTable() : LayoutTable(TagOf("GSUB")) {}
  static FontTable* Create(uint32_t tag);

  // A 'liga' feature with one ligature lookup: ligatures grouped by first
  // glyph (coverage ascending), longer component lists first within a set;
  // a ligature without at least two components is refused (false, nothing
  // added).
  bool AddLigatureFeature(const std::vector<LigatureRecord>& ligatures);
  // The same with ligature glyph i made of componentLists[i]; false,
  // nothing added, when the lists differ in length.
  bool AddLigatureFeature(const std::vector<uint16_t>& ligatureGlyphs,
                          const std::vector<std::vector<uint16_t>>& componentLists);
  // Appends an empty ligature subtable to a type-4 lookup; its index, -1
  // for any other lookup.
  int AddSubtable(uint16_t lookupIndex);
  // LigatureSubtable::AddLigatures on that subtable of a type-4 lookup;
  // false for any other lookup or a subtable out of range.
  bool AddLigatures(uint16_t lookupIndex, const std::vector<uint16_t>& ligatureGlyphs,
                    const std::vector<std::vector<uint16_t>>& componentLists, int subtableIndex);
  // The ligatures of the feature's type-4 lookups, components first
  // included.
  std::vector<LigatureRecord> Ligatures(uint32_t featureTag) const;
};

}  // namespace otf
