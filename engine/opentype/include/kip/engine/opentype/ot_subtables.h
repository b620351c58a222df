// The kept GSUB and GPOS subtable kinds.
//
// GSUB: single (1), multiple (2), alternate (3), ligature (4), contextual
// (5) and chained contextual (6, format 3 only).  GPOS: single (1), pair
// (2), cursive (3) and mark-to-base (4).  Every kind reads its subtable
// bounds-checked through the cursor (a read past the table throws -100,
// an unread format -101), resolves its glyph references against the font at
// once and keeps them as coverages.  Look-ups during application go through
// a hash of each coverage's names (first match kept), built on first use and
// dropped whenever the references are resolved again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kip/engine/glyph_records.h"
#include "kip/engine/opentype/ot_coverage.h"
#include "kip/engine/opentype/ot_subtable.h"

namespace eng {

// The first position of each reference name in a coverage: the hashed form
// of OT_COVERAGE::Find.  Built on first use; Reset after the coverage
// changes or is resolved again.
class OT_COVERAGE_INDEX {
 public:
  int Find(const OT_COVERAGE& coverage, const OT_GLYPHREF& ref) const;
  void Reset() const {
    map_.clear();
    built_ = false;
  }

 private:
  mutable std::unordered_map<std::string, int> map_;
  mutable bool built_ = false;
};

// Appends a reference, growing the list geometrically (a coverage of tens of
// thousands of glyphs is built in linear time).
inline void AppendGrowing(OT_COVERAGE& c, const OT_GLYPHREF& ref) {
  if (c.glyphs.Count() >= c.glyphs.Capacity()) c.glyphs.Reserve(c.glyphs.Count() * 2 + 16);
  c.Append(ref);
}

// Glyph names chosen by the naming passes: "_" and "_<digits>" (and none at
// all) are automatic.
bool IsAutoGlyphName(const char* name);

// --- GSUB ---------------------------------------------------------------------------------

class OT_LSS_SINGLE : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  int ApplySubstitution(const OT_COVERAGE& input, OT_COVERAGE& output, OT_DATA& data, int* position) override;
  void CollectInputGlyphs(OT_COVERAGE& out) override;
  void RegisterClasses(OT_DATA& data) override;
  void MarkClassUse(OT_DATA& data, int feature) override;
  void GenerateNames(OT_DATA& data, OT_TAG feature, FONT* font, OT_PROGRESS progress) override;
  void Resolve(FONT* font) override;

  OT_COVERAGE input;
  OT_COVERAGE output;  // output i replaces input i

 private:
  OT_COVERAGE_INDEX index_;
};

class OT_LSS_MULTIPLE : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  int ApplySubstitution(const OT_COVERAGE& input, OT_COVERAGE& output, OT_DATA& data, int* position) override;
  void CollectInputGlyphs(OT_COVERAGE& out) override;
  void GetSequenceCounts(int* consumed, int* produced) override;
  void RegisterClasses(OT_DATA& data) override;
  void MarkClassUse(OT_DATA& data, int feature) override;
  void Resolve(FONT* font) override;

  OT_COVERAGE input;
  // Sequence i replaces (multiple) or lists the alternates of (alternate)
  // input glyph i; there may be fewer sequences than input glyphs.
  std::vector<std::unique_ptr<OT_COVERAGE>> sequences;

 protected:
  // The sequence of the covered glyph at the run position, or null.
  const OT_COVERAGE* SequenceAt(const OT_COVERAGE& run, int position) const;
  OT_COVERAGE_INDEX index_;
};

class OT_LSS_ALTERNATE : public OT_LSS_MULTIPLE {
 public:
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  // The first alternate replaces the glyph.
  int ApplySubstitution(const OT_COVERAGE& input, OT_COVERAGE& output, OT_DATA& data, int* position) override;
};

class OT_LSS_LIGATURE : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  int ApplySubstitution(const OT_COVERAGE& input, OT_COVERAGE& output, OT_DATA& data, int* position) override;
  void CollectInputGlyphs(OT_COVERAGE& out) override;
  void GetSequenceCounts(int* consumed, int* produced) override;
  void GenerateNames(OT_DATA& data, OT_TAG feature, FONT* font, OT_PROGRESS progress) override;
  void Resolve(FONT* font) override;

  OT_COVERAGE ligatures;  // one per ligature, in file order
  // Parallel to ligatures: the whole input sequence, first glyph included.
  std::vector<std::unique_ptr<OT_COVERAGE>> components;

 private:
  // First component name -> the ligatures starting with it, in list order.
  mutable std::unordered_map<std::string, std::vector<int>> byFirst_;
  mutable bool indexed_ = false;
};

// One contextual rule: one coverage per position.
class OT_CONTEXT : public OT_OBJECT {
 public:
  struct LookupRecord {
    uint16_t sequenceIndex = 0;
    uint16_t lookupListIndex = 0;  // table-relative; + the GSUB lookup base
  };

  ~OT_CONTEXT() override;
  virtual void WriteText(OT_TEXT& out, OT_DATA& data, FONT* font);

  int RecordForSequence(int sequence) const;
  // Global index of the nested lookup acting on input position k, -1 none.
  int LookupAtInput(int k, OT_DATA& data) const;
  // The same for every input position at once, in one walk of the rule.
  std::vector<int> LookupsAtInputs(OT_DATA& data) const;
  static int MatchSequence(const OT_COVERAGE& run, int start, const std::vector<std::unique_ptr<OT_COVERAGE>>& list,
                           bool reversed);
  bool Matches(const OT_COVERAGE& run, int position) const;
  // Applies the nested lookups to the matched input at *position, appends
  // the result to out and moves *position past the input; answers the
  // number of glyphs appended.
  int Apply(const OT_COVERAGE& run, OT_COVERAGE& out, OT_DATA& data, int* position);

  // Drops the hashed look-ups (after the coverages changed or were resolved).
  void ResetIndex() const { indices_.clear(); }

  std::vector<std::unique_ptr<OT_COVERAGE>> backtrack;  // closest first
  std::vector<std::unique_ptr<OT_COVERAGE>> lookahead;
  std::vector<std::unique_ptr<OT_COVERAGE>> input;
  std::vector<LookupRecord> records;

 private:
  // MatchSequence through one hashed look-up per coverage (backtrack, input,
  // lookahead in turn), built on first use.
  bool MatchHashed(const OT_COVERAGE& run, int start, const std::vector<std::unique_ptr<OT_COVERAGE>>& list,
                   size_t first, bool reversed) const;
  mutable std::vector<OT_COVERAGE_INDEX> indices_;
};

class OT_LSS_CHAINED_CONTEXT : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  void WriteVoltText(OT_TEXT& out, OT_DATA& data, FONT* font) override;
  int ApplySubstitution(const OT_COVERAGE& input, OT_COVERAGE& output, OT_DATA& data, int* position) override;
  void RegisterClasses(OT_DATA& data) override;
  void MarkClassUse(OT_DATA& data, int feature) override;
  void GenerateNames(OT_DATA& data, OT_TAG feature, FONT* font, OT_PROGRESS progress) override;
  void Resolve(FONT* font) override;

  std::vector<std::unique_ptr<OT_CONTEXT>> rules;
  uint16_t substFormat = 0;  // as read; chained formats 1 and 2 keep no rules

 protected:
  // Appends the coverage at position into list (reversed: at the front).
  static void ReadCoverageInto(OT_BUFFER& buffer, uint32_t position, FONT* font,
                               std::vector<std::unique_ptr<OT_COVERAGE>>* list);
  static void ReadRecords(OT_BUFFER& buffer, uint32_t count, OT_CONTEXT* rule);
};

class OT_LSS_CONTEXT : public OT_LSS_CHAINED_CONTEXT {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
};

// --- GPOS ---------------------------------------------------------------------------------

// Reads an Anchor table at position into anchor (name emptied; formats 1-3;
// other formats give (0, 0)); the first master's position is (x, y).
void ReadAnchor(OT_BUFFER& buffer, uint32_t position, ANCHOR* anchor);
// An anchor whose x point index is -2: a place kept for a missing entry.
bool IsAbsentAnchor(const ANCHOR& anchor);
void MakeAbsentAnchor(ANCHOR* anchor);
// Appends a copy of anchor at (x, y) in every master to the glyph's anchor
// list (its MMDATA made when absent); a glyph that has an anchor of that
// name keeps it (the first anchor of a name wins).
void AddAnchorToGlyph(GLYPH* glyph, const ANCHOR& anchor);

class OT_LSP_SINGLE : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  void ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, int limit, OT_DATA& data,
                        int* position) override;
  void RegisterClasses(OT_DATA& data) override;
  void MarkClassUse(OT_DATA& data, int feature) override;
  void Resolve(FONT* font) override;

  OT_COVERAGE coverage;
  uint16_t valueFormat = 0;
  std::vector<OT_VALUE> values;  // one for all, or one per covered glyph

 private:
  OT_COVERAGE_INDEX index_;
};

struct OT_PAIRRECORD {
  OT_COVERAGE first;
  OT_COVERAGE second;
  OT_VALUE value1;
  OT_VALUE value2;
  bool IsGlyphPair() const { return first.Count() == 1 && second.Count() == 1; }
};

// Glyph pairs first, then by the first glyph of each side; <0, 0, >0.
int ComparePairRecords(const OT_PAIRRECORD& a, const OT_PAIRRECORD& b);

class OT_LSP_PAIR : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  void ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, int limit, OT_DATA& data,
                        int* position) override;
  void RegisterClasses(OT_DATA& data) override;
  void Resolve(FONT* font) override;

  // The first record whose sides hold the two glyph indices, -1 when none.
  int FindPair(int first, int second) const;
  void SortPairs();

  uint16_t valueFormat1 = 0;
  uint16_t valueFormat2 = 0;
  std::vector<std::unique_ptr<OT_PAIRRECORD>> pairs;
  OT_COVERAGE coverage;  // the subtable's Coverage as read

 private:
  // first glyph index -> records whose first side holds it, in list order.
  mutable std::unordered_map<int, std::vector<int>> byFirst_;
  mutable bool indexed_ = false;
};

struct OT_ENTRYEXIT {
  ANCHOR entry;
  ANCHOR exit;
};

class OT_LSP_CURSIVE : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  void RegisterClasses(OT_DATA& data) override;
  void Resolve(FONT* font) override;

  OT_COVERAGE coverage;
  // One per covered glyph, in coverage order; a glyph the font lacks keeps
  // an entry of two absent anchors so the list stays indexed by position.
  std::vector<OT_ENTRYEXIT> records;
};

struct OT_MARKRECORD {
  uint16_t markClass = 0;
  ANCHOR anchor;
};

class OT_LSP_MARKTOBASE : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) override;
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT& out, OT_DATA& data) override;
  void RegisterClasses(OT_DATA& data) override;
  void Resolve(FONT* font) override;

  OT_COVERAGE markCoverage;
  OT_COVERAGE baseCoverage;
  uint16_t classCount = 0;
  // Anchor names number this subtable's classes from here (the list reader
  // sets it before Read to the classes of the mark-to-base subtables
  // before this one).
  int32_t classBase = 0;
  std::vector<OT_MARKRECORD> marks;  // MarkArray order
  // classCount entries per base in BaseArray order, every base included (a
  // base the font lacks, or a zero offset, keeps absent anchors).
  std::vector<ANCHOR> baseAnchors;
};

}  // namespace eng
