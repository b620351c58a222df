// The layout model of one font: scripts, language systems, features,
// lookups, feature infos (features as feature-file text) and named classes.
//
// Ownership: OT_DATA owns its scripts, features, lookups and feature infos;
// a script owns its languages; a feature lists (does not own) the languages
// that list it; a lookup owns its subtables.  A named class points at a
// coverage owned by a subtable, so whenever the lookups go the class list
// is emptied with them.
//
// Indices are global over both layout tables: GPOS lookups and features
// first, then the GSUB ones shifted by the GSUB bases.
//
// Nothing here is process-wide: the orderings take their OT_DATA as an
// argument and every sort is stable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kip/engine/dynarray.h"
#include "kip/engine/font/layout.h"
#include "kip/engine/opentype/ot_buffer.h"
#include "kip/engine/opentype/ot_coverage.h"
#include "kip/engine/opentype/ot_subtable.h"

namespace eng {

class AATKerningReader;
class GLYPH;

class OT_LANGUAGE : public OT_TAGOBJECT {
 public:
  using OT_TAGOBJECT::OT_TAGOBJECT;
  DYNARRAY<int32_t> features;      // feature indices, ascending
  int32_t requiredFeature = -1;    // -1 when none
  int32_t script = 0;              // index of the owning script
};

class OT_SCRIPT : public OT_TAGOBJECT {
 public:
  using OT_TAGOBJECT::OT_TAGOBJECT;
  ~OT_SCRIPT() override;
  DYNARRAY<OT_LANGUAGE*> languages;        // owned
  std::unique_ptr<OT_LANGUAGE> defaultLanguage;  // the DefaultLangSys ("DFLT"), or null
};

class OT_FEATURE : public OT_TAGOBJECT {
 public:
  using OT_TAGOBJECT::OT_TAGOBJECT;
  DYNARRAY<int32_t> lookups;          // global lookup indices
  DYNARRAY<OT_LANGUAGE*> languages;   // not owned
};

class OT_LOOKUP : public OT_TAGOBJECT {
 public:
  static constexpr uint16_t kGPOS = 1;
  static constexpr uint16_t kGSUB = 2;
  // Lookup flags the application acts on: skip glyphs of GDEF class 1, 2, 3.
  static constexpr uint16_t kIgnoreBase = 0x0002;
  static constexpr uint16_t kIgnoreLigatures = 0x0004;
  static constexpr uint16_t kIgnoreMarks = 0x0008;

  using OT_TAGOBJECT::OT_TAGOBJECT;
  ~OT_LOOKUP() override;

  // Runs the lookup's substitution subtables over in's glyphs; out's
  // glyphs become the result and its class index -1 (in is not changed).
  // mask: joining positions where the lookup applies (1 initial, 2 final,
  // 4 medial, 8 isolated), 0 everywhere.
  virtual void ApplySubstitution(const OT_COVERAGE& in, OT_COVERAGE& out, OT_DATA& data, int mask);
  // Adds the adjustments of the positioning subtables into records (one per
  // run glyph); answers the run length.
  virtual int ApplyPositioning(const OT_COVERAGE& run, OT_POSRECORD* records, OT_DATA& data, int mask);

  uint16_t tableKind = 0;   // 1 GPOS, 2 GSUB
  uint16_t lookupType = 0;  // after extension unwrapping
  uint16_t lookupFlags = 0;
  int32_t referenced = 0;   // 1 when some feature lists it
  DYNARRAY<OT_LOOKUP_SUBTABLE*> subtables;  // owned
};

// A language system of a feature info: the language (not owned) and a
// lookup index.
struct OT_LANGSYSREF {
  OT_LANGUAGE* language = nullptr;
  int32_t lookup = 0;
};

class OT_FEATURE_INFO : public OT_TAGOBJECT {
 public:
  OT_FEATURE_INFO() = default;
  explicit OT_FEATURE_INFO(OT_TAG t) : OT_TAGOBJECT(t) {}
  // name = the feature's feature-file code.
  OT_FEATURE_INFO(OT_TAG t, const char* text) : OT_TAGOBJECT(t, text) {}
  // Tag, text and note; never the language systems.
  OT_FEATURE_INFO(const OT_FEATURE_INFO& other) : OT_TAGOBJECT(other) {}
  OT_FEATURE_INFO& operator=(const OT_FEATURE_INFO&) = delete;

  DYNARRAY<OT_LANGSYSREF> languageSystems;
};

// The per-glyph record that positioning adjusts.
struct OT_POSRECORD {
  int32_t glyph = 0;
  int32_t xPlacement = 0;
  int32_t yPlacement = 0;
  int32_t xAdvance = 0;
  int32_t yAdvance = 0;
};

struct OT_NAMEDCLASS {
  static constexpr int kNameBytes = 128;

  const OT_COVERAGE* coverage = nullptr;  // not owned (its subtable's)
  int32_t useCount = 0;
  char name[kNameBytes] = {};
  int32_t firstUse = -1;

  // Keeps the first feature index given.
  void SetFirstUse(int32_t feature) {
    if (firstUse < 0) firstUse = feature;
  }
};

// A {script, language} pair of the "languagesystem" statements.
struct OT_SCRIPTLANG {
  OT_TAG script;
  OT_TAG language;
  OT_SCRIPTLANG() = default;
  OT_SCRIPTLANG(OT_TAG s, OT_TAG l) : script(s), language(l) {}
  // Same script: language "dflt" first, then the smaller language word;
  // different scripts: script "DFLT" first, then the smaller script word.
  bool operator<(const OT_SCRIPTLANG& other) const;
};

class OT_DATA : public OT_BUFFER, public OT_LAYOUT {
 public:
  OT_DATA() = default;
  ~OT_DATA() override;
  OT_DATA(const OT_DATA&) = delete;
  OT_DATA& operator=(const OT_DATA&) = delete;

  // The work budget of one GPOS or GSUB read (see OT_BUFFER::Spend):
  // kWorkPerByte references per byte of the table, plus kWorkFloor.
  static constexpr int64_t kWorkPerByte = 8;
  static constexpr int64_t kWorkFloor = int64_t{1} << 18;
  // The feature-lookup pairs one FeatureList may make, within that budget:
  // kPairsPerByte per byte of the table, plus kPairsFloor.  A record
  // costs its Feature's lookup count however many records share the
  // Feature; an honest table, whose Features are shared by a few language
  // systems, makes far fewer pairs than it has bytes, while every pair is
  // carried through the classes, the feature texts and the output.
  static constexpr int64_t kPairsPerByte = 1;
  static constexpr int64_t kPairsFloor = int64_t{1} << 14;

  // The code a list reader answers for an exception it caught.
  virtual int ErrorCode(int code) { return code; }

  // Deletes every lookup, feature and script, and empties the class list
  // (its coverages went with the lookups); feature infos and texts stay.
  void ClearLayout();
  // Takes other's scripts, features, lookups, classes and GSUB bases (and,
  // withTexts, its feature infos and texts); other keeps none of them.
  void TakeLayout(OT_DATA* other, int withTexts);
  // Empties this layout and copies other's feature infos (without language
  // systems) and texts (an empty text becomes null).
  void CopyFeatureTexts(const OT_DATA* other);

  int FindFeature(const char* tag) const;
  int FindFeatureInfo(const char* tag) const;
  int FindClass(const char* name) const;

  // A new, empty subtable for the pair, or null when the pair is not kept
  // (SubtableKindFor).  Throws kErrNotAvailable for a kept kind whose class
  // is not built yet.
  static OT_LOOKUP_SUBTABLE* NewSubtable(int tableKind, int lookupType);
  // Sets the label of the lookup at index (its type and global number).
  void LabelLookup(int index);

  // --- reading GPOS and GSUB (layout_read.cpp) -------------------------------------
  // The cursor holds one whole GPOS or GSUB table and tableKind says which;
  // before GSUB the caller sets gsubFeatureBase and gsubLookupBase to the
  // counts present.  The list readers append, catch OT_EXCEPTION and answer
  // ErrorCode(code) (0 when all was read); what was read before stays.
  int ReadLookupList(uint32_t offset, FONT* font);
  int ReadFeatureList(uint32_t offset);
  int ReadScriptList(uint32_t offset);
  // One LangSys table into language; exceptions pass to the caller.
  void ReadLangSys(OT_LANGUAGE* language, uint32_t position);
  // The whole table in the cursor: sets tableKind (1 GPOS, 2 GSUB; for GSUB
  // also the two bases), reads the header's three offsets (throws -100 for
  // a table under 10 bytes) and runs the three readers in the order
  // lookups, features, scripts.  Answers the first non-zero reader answer.
  int ReadLayoutTable(int kind, FONT* font);

  // --- classes, glyph naming and kerning from layout (layout_classes.cpp) --------
  // Appends a class record for a coverage of more than one glyph: "_kern%d"
  // when kerning is not 0, else "class%d".
  void RegisterClass(const OT_COVERAGE* coverage, int kerning);
  // Merges equal class records, names them and sets the coverages' class
  // indices; runs once after every table was read.
  void MergeClasses();
  // Names the glyphs that only substitutions reach, then resolves every
  // subtable's references again.  Passes over the features repeat until
  // one renames nothing: a glyph named by a later feature gives its name
  // to the glyphs an earlier feature makes of it ("Eng" -> "Eng.ss01" by
  // 'ss01', then "Eng.ss01" -> "Eng.c2sc" by 'c2sc'), so a later call
  // (the layout pass of a send) finds nothing left to name and the texts
  // made after the import keep naming the font's glyphs.
  void NameSubstitutedGlyphs(FONT* font, OT_PROGRESS progress);
  // 'kern' and 'vkrn' features into glyph kerning.  reader (may be null)
  // answers per-master values of glyph pairs; masterMap (may be null) holds
  // the reader's tuple index for each master of the font's design.
  void ImportKerningFeatures(FONT* font, AATKerningReader* reader, const DYNARRAY<int32_t>* masterMap);
  void ApplyKernFeature(int feature, FONT* font, AATKerningReader* reader, const DYNARRAY<int32_t>* masterMap);
  void ApplyVkrnFeature(int feature, FONT* font);
  // Writes the font's kerning-class flag block from the 'kern' feature's
  // class pairs; -1 when there is no 'kern' feature, else 0.  keep 0 leaves
  // the font as it was.
  int KernFeatureToFontKerning(FONT* font, int keep);
  // The naming passes' view of the font's glyph names: a hashed set built
  // on first use and kept up to date by RenameGlyph (NameSubstitutedGlyphs
  // drops it when done).  A name longer than 255 characters is never free.
  bool GlyphNameFree(FONT* font, const std::string& name);
  void RenameGlyph(FONT* font, GLYPH* glyph, const std::string& name);
  // A digest of the font's glyph names in glyph order.
  static uint64_t GlyphNamesDigest(const FONT* font);

  // --- feature-file text (feature_text.cpp, feature_split.cpp, gdef_build.cpp) ----------
  // Rebuilds the feature-info list from the features (one info per tag,
  // language systems sorted by CompareLangSysRefs); generate also stores
  // every info's text, the prolog and the languagesystem text.
  void BuildFeatureInfo(int generate);
  // Builds, replaces or removes the 'aalt' info (first in the list).
  void BuildAaltFeature();
  // One feature block; tagOverride (may be null) replaces the info's tag
  // and forces generation.  An index outside the list writes nothing.
  void WriteFeature(OT_TEXT& out, int index, const char* tagOverride);
  void WriteClassDefinitions(OT_TEXT& out);
  void WriteLanguageSystems(OT_TEXT& out);
  // "lookupflag ...;" unless flags equal the last written (force: always).
  void WriteLookupFlag(OT_TEXT& out, uint16_t flags, bool force = false);
  // "name: g1 g2 ..." ("'" after the first glyph of a "_" class); null
  // without a coverage.
  std::unique_ptr<char[]> ClassDefinitionText(const OT_NAMEDCLASS& named);
  // Names as the text writes them: glyph and class names outside
  // [A-Za-z_.][A-Za-z0-9_.-]* (63 characters at most) and tags that are not
  // one to four letters, digits, '_' or '.' (trailing blanks allowed) are
  // renamed through one map; keywords are escaped with "\".
  std::string TextGlyphName(const char* name);
  std::string TextClassName(const char* name);
  std::string TextTag(OT_TAG tag, bool keepBlanks = false);
  // Glyph list of a coverage: mode 0 bare, 1 brackets for two or more
  // glyphs, 2 always brackets; a class coverage is "@name" (first 0 only).
  void WriteGlyphList(OT_TEXT& out, const OT_COVERAGE& coverage, int first, int count, int mode);
  // The unique name of the next mark class written ("MC<n>").
  std::string NextMarkClassName() { return "MC" + std::to_string(markClassSerial_++); }
  // The block (-1 the class definitions, else the info index) and line in
  // it of a 1-based line of the whole text; 0 past the text's lines.
  int FindFeatureTextLine(int line, int* block, int* lineInBlock);
  int TagDisplayName(OT_TAG tag, int kind, char* buffer, int size) const;
  void RenameGlyphInTexts(const char* oldName, const char* newName);
  // A 'vert' info from {from, to} glyph pairs (0xFFFF: none).
  void BuildVertFeature(FONT* font, const std::vector<std::pair<int32_t, int32_t>>* pairs);
  // A GDEF image from the glyphs' MMDATA: flags 0x1 class definitions,
  // 0x4 ligature carets; empty when there is nothing to write.
  static std::vector<uint8_t> BuildGDEF(FONT* font, int flags);
  // An AAT 'mort' table from the single substitutions of the feature
  // 'MORT' (entries sorted by glyph for the halving search); empty without
  // one.
  std::vector<uint8_t> BuildMortTable();
  // The class-based 'kern' subtables of the table in this cursor into a
  // GPOS pair lookup under 'kern'; *converted 1 when one was converted.
  void ConvertKernTable(FONT* font, int* converted);
  // Renamings made while writing text, for the comments of the block that
  // met them first ("# glyph name \"x y\" written as renamed1").
  std::vector<std::string> renameNotes;
  // Mark glyphs given a mark class in the lookup being written: a glyph
  // can belong to one mark class of a lookup only.
  std::unordered_set<std::string> lookupMarks;
  // Base statements of the mark-to-base lookup being written, one per base
  // glyph with its anchors from every subtable: makeotfexe takes a base
  // glyph in one statement of a lookup only (and a subtable break only in
  // pair lookups).  AddLookupBaseAnchors collects, WriteLookupBases writes
  // the "pos base" statements after the lookup's mark classes and empties
  // the list.
  void AddLookupBaseAnchors(const std::string& base, const std::string& anchors);
  void WriteLookupBases(OT_TEXT& out);
  std::vector<std::pair<std::string, std::string>> lookupBases;
  std::unordered_map<std::string, size_t> lookupBaseIndex;

  // --- the font model's interface -------------------------------------------------
  int HasLayoutData() const override;
  int FeatureInfoCount() const override { return featureInfos.Count(); }
  std::string FeatureInfoTag(int i) const override;
  const char* FeatureInfoText(int i) const override;
  void AddFeatureInfo(const char* tag, const char* text) override;
  const char* PrologText() const override { return prologText.get(); }
  void SetPrologText(const char* text) override;
  void CopyFeatureTexts(const OT_LAYOUT* other) override;
  void WriteFeatureText(std::string* out, const char* skipTag) override;
  int ParseFeatureText(const char* text, size_t length) override;
  void GenerateGlyphNames(FONT* font, void (*progress)(int, int)) override;

  // --- fields ---------------------------------------------------------------------------
  uint16_t tableKind = 0;  // 1 while GPOS is read, 2 while GSUB is read
  DYNARRAY<OT_SCRIPT*> scripts;
  DYNARRAY<OT_FEATURE*> features;
  DYNARRAY<int32_t> featureRemap;
  int32_t gsubFeatureBase = 0;
  int32_t separatorGlyph = -1;  // no separator glyph
  DYNARRAY<OT_LOOKUP*> lookups;
  int32_t gsubLookupBase = 0;
  DYNARRAY<OT_FEATURE_INFO*> featureInfos;
  DYNARRAY<OT_NAMEDCLASS> classes;
  std::unique_ptr<char[]> prologText;
  std::unique_ptr<char[]> languageSystemText;
  int32_t kernComment = 0;
  uint16_t lastLookupFlags = 0;  // the feature writer's last flags written
  // Messages for the open report: dropped subtables, missing nested
  // lookups, lookup kinds that are not kept.  Never printed here.
  std::vector<std::string> warnings;
  // Nested lookups being applied or named, outermost first: a lookup met
  // again, or a chain deeper than kMaxNesting, is not entered.
  static constexpr int kMaxNesting = 16;
  // Mark classes of the mark-to-base subtables read so far: anchor names
  // are numbered across subtables ("mark<k>", "_mark<k>") so that a mark
  // only meets the base anchors of its own subtable.
  int32_t markClassBase = 0;
  std::vector<int32_t> nestedLookups;
  // Nested lookups entered since the outermost application or naming call
  // began; past kMaxNestedCalls no further nested lookup is entered, and a
  // run never grows past kMaxRunLength glyphs (hostile tables stay cheap).
  static constexpr int64_t kMaxNestedCalls = 1 << 16;
  static constexpr int kMaxRunLength = 1 << 16;
  int64_t nestedCalls = 0;
  void AddWarning(std::string text) { warnings.push_back(std::move(text)); }

 private:
  std::unique_ptr<std::unordered_set<std::string>> glyphNames_;
  int renamed_ = 0;  // RenameGlyph's calls (NameSubstitutedGlyphs' passes)
  // The font the last naming ran on and its glyph names (their order and
  // text) as that naming left them: a later pass over the same font and
  // names would name nothing and resolve every reference as it stands, so
  // GenerateGlyphNames passes it over.
  const FONT* settledFont_ = nullptr;
  uint64_t settledNames_ = 0;
  // The feature text's renamings (original -> written) and the written
  // names they took.
  std::unordered_map<std::string, std::string> textNames_;
  std::unordered_set<std::string> textNamesTaken_;
  // Each glyph name's written form once TextGlyphName has given it: it
  // follows from the name alone (a renaming is kept above, and a name
  // taken stays taken), and a feature text writes the same glyphs again
  // and again.
  struct TextNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, TextNameHash, std::equal_to<>> writtenGlyphNames_;
  const std::string& WrittenGlyphName(const char* name);
  int32_t markClassSerial_ = 0;
  std::string RenameForText(const std::string& original, const char* prefix);
  void DeleteLayoutLists();
  void DeleteFeatureInfos();
};

// The layout data factory that engine start-up installs in the font model.
std::unique_ptr<OT_LAYOUT> MakeLayoutData();
// Installs MakeLayoutData with SetLayoutFactory (idempotent).
void InstallLayoutFactory();

// Feature-info language systems: script "latn" first, then by script word;
// same script: language "DFLT" first, then by language word; same
// language: by lookup index.  A language's script is found in data.
// Answers <0, 0, >0.
int CompareLangSysRefs(const OT_DATA& data, const OT_LANGSYSREF& a, const OT_LANGSYSREF& b);
// Stable sort of a feature info's language systems by CompareLangSysRefs.
void SortLangSysRefs(const OT_DATA& data, DYNARRAY<OT_LANGSYSREF>* refs);

// A (feature index, lookup index) pair of the feature reader.
struct OT_FEATURELOOKUP {
  int32_t feature = 0;
  int32_t lookup = 0;
};
// By lookup index.
int CompareFeatureLookupPairs(const OT_FEATURELOOKUP& a, const OT_FEATURELOOKUP& b);
void SortFeatureLookupPairs(DYNARRAY<OT_FEATURELOOKUP>* pairs);

}  // namespace eng
